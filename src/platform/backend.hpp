#pragma once
// The backend behind each Windows-shaped interface when nothing else is
// installed. Exactly one backend folder defines these (chosen at configure
// time): today the simulated machine in platform/sim.
#include <memory>

#include "platform/devices.hpp"
#include "platform/eventlog.hpp"
#include "platform/files.hpp"
#include "platform/messages.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"
#include "platform/tasks.hpp"

namespace quillmar::platform::backend {

std::shared_ptr<RegistryApi> registry();
std::shared_ptr<ServiceApi> services();
std::shared_ptr<DeviceApi> devices();
std::shared_ptr<ComApi> com();
std::shared_ptr<FileApi> files();
std::shared_ptr<MessageApi> messages();
// Null (logged) when the event log cannot be reached.
std::shared_ptr<EventLogApi> event_log();

}  // namespace quillmar::platform::backend

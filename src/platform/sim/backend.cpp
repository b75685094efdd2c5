// Binds the Windows-shaped interfaces to the simulated machine.
#include "platform/backend.hpp"

#include "platform/sim/apis.hpp"
#include "platform/sim/events/sim_event_log.hpp"

namespace quillmar::platform::backend {

// Each getter hands back the sim that machine_*() currently holds for the machine's world, so
// callers always reach the latest world; event_log instead opens the default simulated event log.
std::shared_ptr<RegistryApi> registry() { return sim::machine_registry(); }
std::shared_ptr<ServiceApi> services() { return sim::machine_services(); }
std::shared_ptr<DeviceApi> devices() { return sim::machine_devices(); }
std::shared_ptr<ComApi> com() { return sim::machine_com(); }
std::shared_ptr<FileApi> files() { return sim::machine_files(); }
std::shared_ptr<MessageApi> messages() { return sim::machine_messages(); }
std::shared_ptr<EventLogApi> event_log() { return sim::events::open_default_event_log(); }

}  // namespace quillmar::platform::backend

#pragma once
// The process-wide slot behind each Windows-shaped interface: the installed
// implementation (a test's fake) or, when none is, the simulated machine's.
#include <memory>
#include <mutex>
#include <utility>

namespace quillmar::platform {

template <class Api>
class ApiSlot {
public:
    template <class MakeDefault>
    std::shared_ptr<Api> get(MakeDefault&& make_default) {
        {
            std::lock_guard lock(mutex_);
            if (installed_) return installed_;
        }
        return make_default();
    }
    std::shared_ptr<Api> exchange(std::shared_ptr<Api> api) {
        std::lock_guard lock(mutex_);
        return std::exchange(installed_, std::move(api));
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Api> installed_;
};

}  // namespace quillmar::platform

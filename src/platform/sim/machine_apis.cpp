/*
 * Gives each simulated API one shared sim bound to the currently loaded world, and reuses it until
 * the world changes.
 */
#include <mutex>

#include "platform/sim/apis.hpp"

namespace quillmar::platform::sim {

namespace {

// One sim per loaded world; a new world (or a failure to load one) makes a new sim.
template <class Sim>
std::shared_ptr<Sim> for_current_world() {
    // Each Sim type gets its own copy of these statics, one per template instantiation.
    static std::mutex mutex;
    static std::shared_ptr<const World> world;
    static std::shared_ptr<Sim> sim;
    auto current = current_world();
    std::lock_guard lock(mutex);
    if (current) {
        // Sameness is judged by the World pointer, so a reload that yields a new World object
        // builds a new sim, even if its contents are equal.
        if (sim && world == *current) return sim;
        world = *current;
        sim = std::make_shared<Sim>(current);
        return sim;
    }
    world.reset();
    sim.reset();
    // A failed load is not cached: each call builds a fresh sim over the error, and the next
    // successful load starts over.
    return std::make_shared<Sim>(current);
}

}  // namespace

std::shared_ptr<SimRegistry> machine_registry() { return for_current_world<SimRegistry>(); }
std::shared_ptr<SimServices> machine_services() { return for_current_world<SimServices>(); }
std::shared_ptr<SimDevices> machine_devices() { return for_current_world<SimDevices>(); }
std::shared_ptr<SimCom> machine_com() { return for_current_world<SimCom>(); }
std::shared_ptr<SimFiles> machine_files() { return for_current_world<SimFiles>(); }
std::shared_ptr<SimMessages> machine_messages() { return for_current_world<SimMessages>(); }

}  // namespace quillmar::platform::sim

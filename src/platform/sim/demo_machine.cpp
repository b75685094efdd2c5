/*
 * Builds the demo machine and keeps it in a private per-user cache folder. demo_machine_folder
 * resolves the cache root once per process and calls prepare_demo_machine. That function holds an
 * exclusive file lock while it checks the existing machine: it must carry the current version
 * marker, load as a world and hold a demo event store. Anything else is regenerated in a side
 * folder and renamed into place. A machine that passes the checks only has its events brought up
 * to the present.
 */
#include "platform/sim/demo_machine.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "logger.hpp"
#include "platform/sim/demo_world.hpp"
#include "platform/sim/events/demo_events.hpp"
#include "platform/sim/machine.hpp"
#include "platform/sim/world.hpp"

namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::platform::machine";
}

namespace quillmar::platform::sim {

namespace fs = std::filesystem;

namespace {

// The marker that says which generator made a demo machine.
std::string demo_version_text() {
    // Both generator versions are part of the marker, so a change to either makes demo_is_whole
    // fail and the machine is rebuilt. The trailing newline is part of the compared text.
    return fmt::format("world {} events {}\n", DEMO_WORLD_VERSION, QM_DEMO_EVENTS_VERSION);
}

// A folder of ours: created 0700 when missing, then checked to be a real
// folder owned by this user that nobody else can reach.
Status private_folder(const fs::path& path) {
    // EEXIST is accepted so an existing folder moves on to the checks below. mkdir creates only
    // the last component of the path.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(fmt::format("cannot create {}", path.string()), Error::last_os());
    }
    struct stat st{};
    // lstat does not follow a symlink, so a link at this path is reported as not a folder instead
    // of being followed.
    if (::lstat(path.c_str(), &st) != 0) return fail(fmt::format("cannot examine {}", path.string()), Error::last_os());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return fail(fmt::format("{} is not a folder of this user", path.string()));
    }
    // Any group or other bits trigger a chmod: 0755 becomes 0700, while 0700 is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return fail(fmt::format("cannot make {} private", path.string()), Error::last_os());
    }
    return {};
}

Result<fs::path> cache_root() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    // Only an absolute XDG_CACHE_HOME is used; a relative value falls back to HOME/.cache.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return fail("no cache folder: neither XDG_CACHE_HOME nor HOME is set");
        base = fs::path(home) / ".cache";
    }
    std::error_code ec;
    // The base folder may be shared with other programs, so only com.quillmar beneath it is made
    // private.
    fs::create_directories(base, ec);
    if (ec) return fail(fmt::format("cannot create {}", base.string()), Error(ec.message()));
    const fs::path root = base / "com.quillmar";
    if (auto ok = private_folder(root); !ok) return std::unexpected(ok.error());
    return root;
}

std::string read_marker(const fs::path& file) {
    auto bytes = file_io::read_regular_file(file);
    // A failed read or a missing file gives an empty string, which never equals the non-empty
    // marker.
    return bytes && *bytes ? std::move(**bytes) : std::string();
}

Status write_text(const fs::path& file, const std::string& text) {
    // O_NOFOLLOW refuses a symlink in place of the file, and O_TRUNC drops any older content.
    file_io::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return fail(fmt::format("cannot write {}", file.string()), Error::last_os());
    if (int rc = file_io::write_all(fd.get(), text); rc != 0)
        return fail(fmt::format("cannot write {}", file.string()), Error::os(rc));
    if (::fsync(fd.get()) != 0) return fail(fmt::format("cannot write {}", file.string()), Error::last_os());
    if (int rc = fd.close(); rc != 0) return fail(fmt::format("cannot write {}", file.string()), Error::os(rc));
    return {};
}

// The demo machine is ours to rebuild: one made by another version, or
// damaged since, is made again rather than read with errors.
bool demo_is_whole(const fs::path& target, const std::string& marker) {
    // If any of the three checks fails, the caller regenerates the whole machine.
    if (read_marker(target / "demo-version") != marker) return false;
    if (!load_world(target)) return false;
    if (!events::is_demo_event_store(target / "events")) return false;
    return true;
}

// Builds the demo machine in a fresh folder beside the cache, then moves it in
// place, so a reader never sees half a machine.
Status generate_demo(const fs::path& root, const fs::path& target, const std::string& marker) {
    const auto started = std::chrono::steady_clock::now();
    // The pid suffix keeps concurrent or leftover work folders apart; the remove_all below clears
    // a leftover from an earlier run with the same pid.
    const fs::path fresh = root / fmt::format("demo-machine.new-{}", ::getpid());
    std::error_code ec;
    fs::remove_all(fresh, ec);
    if (auto ok = private_folder(fresh); !ok) return ok;
    if (auto ok = generate_demo_world(fresh); !ok) return fail("cannot generate the demo world", ok.error());
    if (auto ok = events::generate_demo_events(fresh, std::chrono::system_clock::now()); !ok) {
        return fail("cannot generate the demo events", ok.error());
    }
    // The marker is written last, so a folder that carries a marker also holds a complete world
    // and event store.
    if (auto ok = write_text(fresh / "demo-version", marker); !ok) return ok;
    const fs::path old = root / fmt::format("demo-machine.old-{}", ::getpid());
    // The old machine is moved aside first, because renaming onto a non-empty folder fails.
    if (fs::exists(target, ec)) {
        fs::rename(target, old, ec);
        if (ec) return fail(fmt::format("cannot replace {}", target.string()), Error(ec.message()));
    }
    fs::rename(fresh, target, ec);
    if (ec) return fail(fmt::format("cannot move the demo machine into {}", target.string()), Error(ec.message()));
    // Errors here are ignored, since the new machine is already in place.
    fs::remove_all(old, ec);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    QM_INFO("[machine] Generated the demo machine in {} ms", ms.count());
    return {};
}

}  // namespace

Result<fs::path> prepare_demo_machine(const fs::path& cache_folder) {
    auto root = private_folder(cache_folder);
    if (!root) return fail("cannot prepare the demo machine", root.error());
    const fs::path target = cache_folder / "demo-machine";
    const std::string marker = demo_version_text();

    // One process generates at a time; the others wait and then find it ready.
    const fs::path lock_path = cache_folder / "demo-machine.lock";
    // The lock file lives beside the machine, so every process on this cache folder serialises on
    // it.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return fail("cannot prepare the demo machine", Error::last_os());
    // flock is retried when a signal interrupts the wait.
    while (::flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    Status made{};
    if (!demo_is_whole(target, marker)) {
        made = generate_demo(cache_folder, target, marker);
    }
    // A PC that kept running has logged up to now.
    else if (auto fresh = events::refresh_demo_events(target, std::chrono::system_clock::now()); !fresh) {
        made = fail("cannot bring the demo events up to date", fresh.error());
    }
    ::close(lock_fd);
    if (!made) return fail("cannot prepare the demo machine", made.error());
    return target;
}

Result<fs::path> demo_machine_folder() {
    static std::mutex mutex;
    // Only a successful result is cached, so a failure is attempted again on the next call.
    static std::optional<fs::path> ready;
    std::lock_guard lock(mutex);
    if (ready) return *ready;
    auto root = cache_root();
    if (!root) return fail("cannot prepare the demo machine", root.error());
    auto made = prepare_demo_machine(*root / "demo");
    if (made) ready = *made;
    return made;
}

}  // namespace quillmar::platform::sim

/*
 * Resolves per-user folders on Linux: the data folder, Downloads and Documents from XDG variables
 * and user-dirs.dirs, and a temporary folder that must be private to the effective user. Each
 * public lookup first consults a process-wide table of overrides set through the setters, then
 * falls back to the environment and the file system. parse_user_dirs parses the text apart from
 * reading the file, and is_private_folder decides which temporary folders are accepted.
 */
#include "core/user_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace quillmar::user_folders {
namespace fs = std::filesystem;

namespace {

struct Overrides {
    std::mutex lock;
    // Indexed by the KnownFolder value; an empty entry means no override for that folder.
    std::array<std::optional<FolderOverride>, 3> known;
    std::optional<FolderOverride> temp;
};

Overrides& overrides() {
    // Never freed, so the overrides stay usable from threads still running at exit.
    static Overrides& o = *new Overrides;
    return o;
}

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // Unset variables and values not starting with '/' count as absent.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> home_folder() {
    // HOME wins; otherwise the password entry of the effective user, and a lookup that fails or
    // does not fit the 4096-byte buffer gives nullopt.
    if (auto home = absolute_env("HOME")) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

Result<fs::path> user_dir(std::string_view key) {
    auto home = home_folder();
    if (!home) return fail("The home folder is not known");
    // XDG_CONFIG_HOME counts only when absolute; otherwise ~/.config is used.
    fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
    if (!in) return fail("The user folders are not configured", Error::os(ENOENT));
    std::stringstream text;
    text << in.rdbuf();
    // A missing or unusable entry reports ENOENT, like a missing file.
    if (auto dir = parse_user_dirs(text.str(), key, *home)) return *dir;
    return fail(std::string(key) + " is not configured", Error::os(ENOENT));
}

Result<fs::path> system_known_folder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData: {
            if (auto data = absolute_env("XDG_DATA_HOME")) return *data;
            if (auto home = home_folder()) return *home / ".local" / "share";
            return fail("The home folder is not known");
        }
        case KnownFolder::Downloads:
            return user_dir("XDG_DOWNLOAD_DIR");
        case KnownFolder::Documents:
            return user_dir("XDG_DOCUMENTS_DIR");
    }
    // Reached only for a value outside the three handled enumerators.
    return fail("Unknown folder");
}

Result<fs::path> checked_private(const fs::path& path) {
    if (is_private_folder(path)) return path;
    return fail(fmt::format("The temporary folder {} is not private to this user", path.string()));
}

}  // namespace

bool is_private_folder(const fs::path& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the directory test.
    if (::lstat(path.c_str(), &st) != 0) return false;
    // Needs a directory owned by the effective user with no group or other permission bits.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::optional<fs::path> parse_user_dirs(std::string_view text, std::string_view key, const fs::path& home) {
    std::optional<fs::path> found;
    std::size_t pos = 0;
    // The <= lets a last line without a newline still be read; after it pos passes the end.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        // The key must start the line and be followed at once by '=', so "XDG_DOWNLOAD_DIR =" does
        // not match.
        if (line.substr(0, key.size()) != key || line.size() <= key.size() || line[key.size()] != '=') continue;
        std::string_view value = line.substr(key.size() + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.remove_suffix(1);
        }
        // After trailing blanks and CR are cut, the value must be wrapped in double quotes.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash keeps the next character literally; a lone backslash at the end is kept.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        // Only "$HOME/..." or an absolute path are valid entries.
        if (unescaped == "$HOME") {
            // Each valid matching line overwrites found, so the last one wins; an invalid value
            // leaves an earlier match in place.
            found = home;
        } else if (unescaped.rfind("$HOME/", 0) == 0) {
            // Example: "$HOME/Downloads" becomes home / "Downloads".
            found = home / unescaped.substr(6);
        } else if (!unescaped.empty() && unescaped.front() == '/') {
            found = fs::path(unescaped);
        }
    }
    return found;
}

Result<fs::path> known_folder(KnownFolder folder) {
    {
        auto& o = overrides();
        std::lock_guard guard(o.lock);
        auto& answer = o.known[static_cast<std::size_t>(folder)];
        // The override runs while the lock is held, so it must not call these lookups or setters
        // itself.
        if (answer) return (*answer)();
    }
    return system_known_folder(folder);
}

Result<fs::path> temp_folder() {
    {
        auto& o = overrides();
        std::lock_guard guard(o.lock);
        if (o.temp) return (*o.temp)();
    }
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        // A variable counts only when it names a private folder; otherwise the next one is tried.
        if (auto dir = absolute_env(name); dir && is_private_folder(*dir)) return *dir;
    }
    // Example: effective uid 1000 gives /tmp/quillmar-1000.
    fs::path own = fs::path("/tmp") / fmt::format("quillmar-{}", geteuid());
    // An existing folder is accepted here but must still pass the private check, so one owned by
    // another user fails.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(fmt::format("Failed to create folder {}", own.string()), Error::last_os());
    }
    return checked_private(own);
}

void set_known_folder_override(KnownFolder folder, std::optional<FolderOverride> answer) {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    // Passing nullopt removes the override.
    o.known[static_cast<std::size_t>(folder)] = std::move(answer);
}

void set_temp_folder_override(std::optional<FolderOverride> answer) {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    o.temp = std::move(answer);
}

}  // namespace quillmar::user_folders

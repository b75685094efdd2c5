/*
 * Implements the program's file primitives on raw POSIX descriptors. Files are reached either by
 * plain path or as a Below path, whose folders are walked one openat at a time from an opened base
 * with O_NOFOLLOW. The int-returning functions are noexcept and answer 0 or an errno value; their
 * Result wrappers turn that value into an Error, with walk_error naming any link found on the way.
 * Temporary files of write_file_atomic are named from the process id and a process-wide counter,
 * which remove_stale_temp_files reads back to decide which leftovers no running write can still
 * own.
 */
#include "core/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/runtime.hpp"

namespace quillmar::file_io {
namespace fs = std::filesystem;

// Resets fd_ to -1 even when close fails, so the descriptor is never closed twice; a second call
// returns 0.
int UniqueFd::close() noexcept {
    int rc = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) rc = errno;
    fd_ = -1;
    return rc;
}

// With an offset, pwrite leaves the file position alone and the offset advances by each partial
// count; for example, 10 bytes at 100 written as 6 then 4 land at 100 and 106.
int write_all(int fd, std::string_view bytes, off_t offset) noexcept {
    while (!bytes.empty()) {
        ssize_t n = offset >= 0 ? ::pwrite(fd, bytes.data(), bytes.size(), offset)
                                : ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (offset >= 0) offset += n;
    }
    return 0;
}

int make_private_folders(const fs::path& folder) noexcept {
    if (folder.empty()) return ENOENT;
    struct stat st {};
    // stat follows links, so a link to a folder counts as that folder, while a file in the way
    // gives EEXIST.
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
    fs::path parent = folder.parent_path();
    // The root's parent is itself and a relative path's first part has an empty parent; both end
    // the recursion.
    if (!parent.empty() && parent != folder) {
        if (int rc = make_private_folders(parent); rc != 0) return rc;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        int code = errno;
        // Another thread or process may have made it meanwhile.
        if (code == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
        return code;
    }
    return 0;
}

Error walk_error(int code, const fs::path& link) {
    if (code == ELOOP && !link.empty()) return Error(fmt::format("{} is a link", link.string()));
    return Error::os(code);
}

int open_folder(const Below& folder, bool create, UniqueFd& out, fs::path* link) noexcept {
    try {
        if (folder.base.empty()) return ENOENT;
        // lexically_relative works on the text alone. With base /d, path /d/x/y gives x/y and path
        // /d gives ".", which the loop skips so the base itself is returned. Path /e gives ../e,
        // refused at its ".." part. An empty result means no common root and gives EINVAL.
        fs::path inside = folder.path.lexically_relative(folder.base);
        if (inside.empty()) return EINVAL;
        if (create) {
            if (int rc = make_private_folders(folder.base); rc != 0) return rc;
        }
        // The base is the user's to place, links and all.
        UniqueFd dir(::open(folder.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return errno;
        fs::path walked = folder.base;
        for (const auto& part : inside) {
            if (part.empty() || part == ".") continue;
            if (part == "..") return EINVAL;
            walked /= part;
            // With O_NOFOLLOW, a part that is a link fails with ELOOP or ENOTDIR instead of being
            // followed; both codes are examined below.
            constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            UniqueFd next(::openat(dir.get(), part.c_str(), FLAGS));
            // Only a missing part is made. An EEXIST from mkdirat still falls through to the
            // second openat, so a folder made by someone else meanwhile is used.
            if (!next.valid() && errno == ENOENT && create) {
                // Another thread or process may make it meanwhile.
                if (::mkdirat(dir.get(), part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
                next = UniqueFd(::openat(dir.get(), part.c_str(), FLAGS));
            }
            if (!next.valid()) {
                int code = errno;
                struct stat st {};
                // The error code alone cannot tell a link from a file in the way, so the part is
                // examined without following it.
                if ((code == ELOOP || code == ENOTDIR) &&
                    ::fstatat(dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    if (S_ISLNK(st.st_mode)) {
                        if (link != nullptr) *link = walked;
                        return ELOOP;
                    }
                    // As create_private_folders answers for something other than a folder in the way.
                    if (create) return EEXIST;
                }
                return code;
            }
            // The move closes the parent's descriptor, so at most two descriptors are open during
            // the walk.
            dir = std::move(next);
        }
        out = std::move(dir);
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

Result<UniqueFd> open_folder(const Below& folder, bool create) {
    UniqueFd fd;
    fs::path link;
    if (int rc = open_folder(folder, create, fd, &link); rc != 0) return std::unexpected(walk_error(rc, link));
    return fd;
}

int open_regular_at(int dir, const fs::path& name, int flags, mode_t mode, UniqueFd& out) noexcept {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the checks below then refuse
    // the FIFO as not regular.
    UniqueFd fd(::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode));
    if (!fd.valid()) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // Clearing O_NONBLOCK afterwards gives callers ordinary blocking reads and writes.
    int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return errno;
    out = std::move(fd);
    return 0;
}

int open_regular(const fs::path& path, int flags, mode_t mode, UniqueFd& out) noexcept {
    return open_regular_at(AT_FDCWD, path, flags, mode, out);
}

Result<UniqueFd> open_regular_file(const fs::path& path, int flags, mode_t mode) {
    UniqueFd fd;
    if (int rc = open_regular(path, flags, mode, fd); rc != 0) return std::unexpected(Error::os(rc));
    return fd;
}

int open_regular(const Below& file, int flags, mode_t mode, UniqueFd& out, fs::path* link) noexcept {
    UniqueFd dir;
    // The parent is walked without create, so a missing folder gives ENOENT. The last part is then
    // opened relative to the walked descriptor.
    if (int rc = open_folder(file.parent(), false, dir, link); rc != 0) return rc;
    return open_regular_at(dir.get(), file.path.filename(), flags, mode, out);
}

Result<UniqueFd> open_regular_file(const Below& file, int flags, mode_t mode) {
    UniqueFd fd;
    fs::path link;
    if (int rc = open_regular(file, flags, mode, fd, &link); rc != 0) return std::unexpected(walk_error(rc, link));
    return fd;
}

namespace {

Result<std::optional<std::string>> read_whole(int rc, UniqueFd fd, const fs::path& link) {
    if (rc != 0) {
        // A missing file or folder is an empty answer, not a failure; any other code, such as
        // ELOOP or EISDIR, is returned as an error.
        if (rc == ENOENT) return std::optional<std::string>{};
        return std::unexpected(walk_error(rc, link));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::last_os());
    std::string bytes;
    // st_size only sizes the first allocation. The loop reads until end of file, so a file that
    // changes size meanwhile is still read whole.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::last_os());
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<std::optional<std::string>> read_regular_file(const fs::path& path) {
    UniqueFd fd;
    int rc = open_regular(path, O_RDONLY, 0, fd);
    return read_whole(rc, std::move(fd), {});
}

Result<std::optional<std::string>> read_regular_file(const Below& file) {
    UniqueFd fd;
    fs::path link;
    int rc = open_regular(file, O_RDONLY, 0, fd, &link);
    return read_whole(rc, std::move(fd), link);
}

Status write_new_file(const Below& file, std::string_view bytes) {
    UniqueFd dir;
    fs::path link;
    if (int rc = open_folder(file.parent(), false, dir, &link); rc != 0) return std::unexpected(walk_error(rc, link));
    const fs::path name = file.path.filename();
    // O_EXCL with O_NOFOLLOW refuses both an existing file and a link at the name.
    UniqueFd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(Error::last_os());
    // A failed write removes the partial file, so a later call can create it again.
    if (int rc = write_all(fd.get(), bytes); rc != 0) {
        ::unlinkat(dir.get(), name.c_str(), 0);
        return std::unexpected(Error::os(rc));
    }
    if (int rc = fd.close(); rc != 0) return std::unexpected(Error::os(rc));
    return {};
}

int remove_file(const Below& file, fs::path* link) noexcept {
    UniqueFd dir;
    if (int rc = open_folder(file.parent(), false, dir, link); rc != 0) return rc;
    return ::unlinkat(dir.get(), file.path.filename().c_str(), 0) == 0 ? 0 : errno;
}

int rename_replace(int dir, const fs::path& from, const fs::path& to) {
    // Only each path's last part is used, relative to dir, so both names must lie in that same
    // folder.
    return ::renameat(dir, from.filename().c_str(), dir, to.filename().c_str()) == 0 ? 0 : errno;
}

int for_each_entry(int dir, const std::function<bool(const char* name)>& visit) {
    // A listing of its own: reading through `dir` would move the caller's position.
    UniqueFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return errno;
    // fdopendir takes over the descriptor on success, hence the release after it; if fdopendir
    // fails, listing still closes the descriptor.
    std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing.get()), ::closedir);
    if (!entries) return errno;
    listing.release();
    for (;;) {
        // readdir returns null both at the end and on error. Clearing errno first tells the two
        // apart, so a normal end answers 0.
        errno = 0;
        dirent* entry = ::readdir(entries.get());
        if (entry == nullptr) return errno;
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (!visit(entry->d_name)) return 0;
    }
}

namespace {

// The number in the next temporary name of this process.
std::atomic<std::uint64_t>& TEMP_FILE_COUNTER() {
    // Allocated and never destroyed, so the reference stays valid for as long as the process runs.
    static std::atomic<std::uint64_t>& counter = *new std::atomic<std::uint64_t>(0);
    return counter;
}

// Decimal digits only, no sign, no overflow.
template <class T>
std::optional<T> decimal(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading minus for a signed pid_t, so the minus is refused here.
    // Trailing text fails too: "12a" stops after 12 and gives nullopt.
    if (text.empty() || text.front() == '-' || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// True unless the temporary file "<stem>.tmp-<pid>-<n>" surely belongs to no write in progress.
bool may_be_in_use(pid_t pid, std::uint64_t n) noexcept {
    // Read after the name was seen: a name of ours that exists was handed out before.
    if (pid == ::getpid()) return n < TEMP_FILE_COUNTER().load();
    // Signal 0 delivers nothing; it only checks that the process exists.
    if (::kill(pid, 0) == 0) return true;
    return errno != ESRCH;  // EPERM: it runs under another account
}

}  // namespace

void remove_stale_temp_files(int dir, std::optional<std::string_view> name) noexcept {
    try {
        std::vector<std::string> stale;
        for_each_entry(dir, [&](const char* entry) {
            std::string_view entry_name(entry);
            // rfind takes the last marker. For example, "events.json.tmp-4321-7" gives stem
            // "events.json", pid 4321 and number 7. A name that begins with the marker has no stem
            // and is kept.
            auto mark = entry_name.rfind(".tmp-");
            if (mark == std::string_view::npos || mark == 0) return true;
            if (name && entry_name.substr(0, mark) != *name) return true;
            std::string_view numbers = entry_name.substr(mark + 5);
            auto dash = numbers.find('-');
            if (dash == std::string_view::npos) return true;
            auto pid = decimal<pid_t>(numbers.substr(0, dash));
            auto n = decimal<std::uint64_t>(numbers.substr(dash + 1));
            // A pid of 0 is refused along with negative ones, so kill is only asked about one
            // specific process.
            if (pid && n && *pid > 0 && !may_be_in_use(*pid, *n)) stale.emplace_back(entry_name);
            return true;
        });
        // Removal waits until the listing is done, so the folder is not changed while readdir
        // walks it. Each entry is checked again without following links, and only regular files
        // are unlinked.
        for (const auto& entry : stale) {
            struct stat st {};
            if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
                ::unlinkat(dir, entry.c_str(), 0);
            }
        }
    } catch (...) {
        // Nothing removed is nothing lost: a later write tries again.
    }
}

Status write_file_atomic(int dir, const fs::path& path, std::string_view bytes, const ReplaceFn& replace) {
    // The guard lives until return, covering the write, the sync and the replace.
    runtime::WriteInProgress writing;
    // Clearing this target's leftovers first keeps interrupted writes from piling up beside it.
    remove_stale_temp_files(dir, path.filename().native());
    auto& counter = TEMP_FILE_COUNTER();
    fs::path temp;
    UniqueFd fd;
    // A name left by an earlier process with the same id is passed over, never reused.
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        temp = path;
        temp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
        fd = UniqueFd(::openat(dir, temp.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid() && errno != EEXIST) break;
    }
    if (!fd.valid()) return fail(fmt::format("Failed to create {}", temp.string()), Error::last_os());
    // Used only before the replace, so on these failures the target still holds its old content
    // and only the temporary file is removed.
    auto discard = [&](Error error) -> Status {
        fd.close();
        ::unlinkat(dir, temp.filename().c_str(), 0);
        return std::unexpected(std::move(error));
    };
    if (int rc = write_all(fd.get(), bytes); rc != 0) return discard(Error::os(rc));
    // Syncing before the replace means the name is never moved onto data that has not yet reached
    // the disk.
    if (::fsync(fd.get()) != 0) return discard(Error::last_os());
    if (int rc = fd.close(); rc != 0) return discard(Error::os(rc));

    // The temporary file is already closed here, so a failed replace leaves only its name to
    // remove, and the target keeps its old content.
    if (int rc = replace(dir, temp, path); rc != 0) {
        ::unlinkat(dir, temp.filename().c_str(), 0);
        return fail(fmt::format("Failed to replace {}", path.string()), Error::os(rc));
    }
    // Make the new name durable too; a folder that cannot be synced is no failure of the write.
    ::fsync(dir);
    return {};
}

}  // namespace quillmar::file_io

#pragma once
// The file primitives the program's own files are written and read with: an
// owned descriptor, complete writes, private folders, whole-file reads that
// touch only regular files, and atomic replacement.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quillmar::file_io {

// Closes a descriptor exactly once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { close(); }
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; 0 or the operating-system error of the close.
    int close() noexcept;

private:
    int fd_ = -1;
};

// Writes all of `bytes` at `offset` (at the current position when offset < 0),
// retrying short and interrupted writes; 0 or the errno value.
int write_all(int fd, std::string_view bytes, off_t offset = -1) noexcept;

// Creates `folder` with every missing parent; folders it makes are 0700. An
// existing folder (or a link to one) is fine; anything else there is EEXIST.
Status create_private_folders(const std::filesystem::path& folder);
// The same, answering 0 or the errno value.
int make_private_folders(const std::filesystem::path& folder) noexcept;

// Opens `path` with `flags` (plus O_CLOEXEC, O_NOFOLLOW and O_NONBLOCK, so a
// link or a FIFO in its place neither redirects nor blocks) and accepts it only
// when it is a regular file (ENOENT, ELOOP or EINVAL otherwise). Blocking is
// restored on the descriptor it returns.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode = 0600);
// The same, answering 0 (with the descriptor in `out`) or the errno value.
int open_regular(const std::filesystem::path& path, int flags, mode_t mode, UniqueFd& out) noexcept;

// A whole regular file's bytes; nullopt when it does not exist.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);

// Creates `path` exclusively (never through a link, never over an existing
// file), 0600, with `bytes` in it.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `from`'s name with `to`: 0 or an errno value.
using ReplaceFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
int rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces the whole file at `path` with `bytes` through a new temporary file
// (0600, created exclusively) beside it, synced before `replace` moves it into
// place; the old content stays whole when anything fails, and the temporary
// file is removed. The folder must exist.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         const ReplaceFn& replace = rename_replace);

}  // namespace quillmar::file_io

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
// 0 or the errno value.
int make_private_folders(const std::filesystem::path& folder) noexcept;

// A path of ours inside `base`, a folder taken as it is (the user may reach it
// through links of their own). No part of `path` below `base` is followed when
// it is a link, so a link put inside our folders never sends a read or a write
// somewhere else.
struct Below {
    std::filesystem::path base;
    std::filesystem::path path;

    // The folder holding `path`, below the same base.
    Below parent() const { return Below{base, path.parent_path()}; }
};

// Opens the folder `folder.path` (`base` itself or inside it) from `base` down,
// one part at a time, refusing every part that is a link. With `create`, makes
// `base` (as create_private_folders does) and each missing part below it 0700
// on the way. 0 or an errno value: ELOOP, with the part's path in `link`, when a
// part is a link; EINVAL when the path does not lie inside `base`.
int open_folder(const Below& folder, bool create, UniqueFd& out, std::filesystem::path* link = nullptr) noexcept;
// The same; a part that is a link fails as "<its path> is a link".
Result<UniqueFd> open_folder(const Below& folder, bool create);

// Opens `name` in the folder `dir` (AT_FDCWD: the working folder) with `flags`
// (plus O_CLOEXEC, O_NOFOLLOW and O_NONBLOCK, so a link or a FIFO in its place
// neither redirects nor blocks) and accepts it only when it is a regular file
// (ENOENT, ELOOP or EINVAL otherwise). Blocking is restored on the descriptor
// it returns. 0 (with the descriptor in `out`) or the errno value.
int open_regular_at(int dir, const std::filesystem::path& name, int flags, mode_t mode, UniqueFd& out) noexcept;
// The same for `path` (only its last part is checked for a link).
int open_regular(const std::filesystem::path& path, int flags, mode_t mode, UniqueFd& out) noexcept;
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode = 0600);
// The same for a file below a trusted folder, whose folders are walked as
// open_folder walks them (never created here); ELOOP with `link` as there.
int open_regular(const Below& file, int flags, mode_t mode, UniqueFd& out,
                 std::filesystem::path* link = nullptr) noexcept;
Result<UniqueFd> open_regular_file(const Below& file, int flags, mode_t mode = 0600);

// A whole regular file's bytes; nullopt when it (or a folder on its way) does not exist.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);
Result<std::optional<std::string>> read_regular_file(const Below& file);

// Creates `file` exclusively (never through a link, never over an existing
// file), 0600, with `bytes` in it. Its folder must exist.
Status write_new_file(const Below& file, std::string_view bytes);

// Removes `file`: 0 or the errno value (ENOENT when it or a folder on its way is missing).
int remove_file(const Below& file, std::filesystem::path* link = nullptr) noexcept;

// Replaces the name `from` with `to`, both in the folder `dir`: 0 or an errno value.
using ReplaceFn = std::function<int(int dir, const std::filesystem::path& from, const std::filesystem::path& to)>;
int rename_replace(int dir, const std::filesystem::path& from, const std::filesystem::path& to);

// Calls `visit` with the name of each entry of the open folder `dir` ("." and
// ".." left out) until it answers false; `dir` itself is not moved or closed.
// 0, or the errno value of a listing that failed.
int for_each_entry(int dir, const std::function<bool(const char* name)>& visit);

// Replaces the whole file at `path`, which lies in the open folder `dir`, with
// `bytes` through a new temporary file (0600, created exclusively) beside it,
// synced before `replace` moves it into place; the old content stays whole
// when anything fails, and the temporary file is removed. The end of the
// process lets it finish; temporary files of the same target that an earlier
// process left are removed first.
Status write_file_atomic(int dir, const std::filesystem::path& path, std::string_view bytes,
                         const ReplaceFn& replace = rename_replace);

// Removes from the open folder `dir` the temporary files of write_file_atomic
// ("<name>.tmp-<pid>-<n>"; with `name`, only those of that file) that no write
// can still be using: made by a process that no longer runs, or under this
// process's id by an earlier process with a number this one has not handed
// out. One of a process that runs (under any account) always stays.
void remove_stale_temp_files(int dir, std::optional<std::string_view> name = std::nullopt) noexcept;

// The failure of a walk that answered `code` (with `link` for ELOOP).
Error walk_error(int code, const std::filesystem::path& link);

}  // namespace quillmar::file_io

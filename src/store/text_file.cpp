#include "store/text_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/json.hpp"

namespace quillmar::store {

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return std::unexpected(Error::last_os());
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(Error::last_os());
    if (S_ISDIR(st.st_mode)) return std::unexpected(Error::os(EISDIR));
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::last_os());
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(bytes));
}

Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes;
    if (*bytes && !is_utf8(**bytes)) return std::unexpected(Error("stream did not contain valid UTF-8"));
    return bytes;
}

std::string display_path(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    if (is_utf8(raw)) return raw;
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        // Take the longest valid sequence starting here, else one replacement.
        std::size_t len = 0;
        for (std::size_t n = 1; n <= 4 && i + n <= raw.size(); ++n) {
            if (is_utf8(std::string_view(raw).substr(i, n))) {
                len = n;
                break;
            }
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(raw, i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace quillmar::store

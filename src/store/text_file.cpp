#include "store/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/file_io.hpp"
#include "store/json.hpp"

namespace quillmar::store {

Result<std::optional<std::string>> read_file_bytes(const file_io::Below& file) {
    return file_io::read_regular_file(file);
}

Result<std::optional<std::string>> read_text_file(const file_io::Below& file) {
    auto bytes = read_file_bytes(file);
    if (!bytes) return bytes;
    if (*bytes && !is_utf8(**bytes)) return std::unexpected(Error("stream did not contain valid UTF-8"));
    return bytes;
}

Result<bool> read_text_lines(const file_io::Below& file,
                             const std::function<bool(std::string_view lines)>& lines, std::string& rest,
                             std::uint64_t trusted) {
    rest.clear();
    // Never through a link, never blocked on a FIFO planted in the data folder.
    file_io::UniqueFd owned;
    std::filesystem::path link;
    if (int rc = file_io::open_regular(file, O_RDONLY, 0, owned, &link); rc != 0) {
        if (rc == ENOENT) return false;
        return std::unexpected(file_io::walk_error(rc, link));
    }
    const int fd = owned.get();

    constexpr std::size_t PIECE = 256 * 1024;
    // buffer[0, kept) is the unfinished line carried over from the last piece.
    std::string buffer(PIECE, '\0');
    std::size_t kept = 0;
    std::uint64_t offset = 0;  // of buffer[0] in the file
    for (;;) {
        if (buffer.size() - kept < PIECE / 2) buffer.resize(buffer.size() * 2);  // a line longer than a piece
        ssize_t n = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::last_os());
        }
        if (n == 0) break;
        std::size_t filled = kept + static_cast<std::size_t>(n);
        // The carried line holds no "\n": only the new bytes are searched.
        std::size_t found = std::string_view(buffer.data() + kept, static_cast<std::size_t>(n)).rfind('\n');
        if (found == std::string_view::npos) {
            kept = filled;
            continue;
        }
        std::size_t last = kept + found;
        std::string_view whole(buffer.data(), last + 1);
        // A "\n" never falls inside a UTF-8 sequence, so pieces cut after one check alone.
        std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(trusted - std::min(trusted, offset), whole.size()));
        if (!is_utf8(whole.substr(skip))) return std::unexpected(Error("stream did not contain valid UTF-8"));
        if (!lines(whole)) return true;
        offset += whole.size();
        kept = filled - (last + 1);
        std::memmove(buffer.data(), buffer.data() + last + 1, kept);
    }
    std::string_view tail(buffer.data(), kept);
    if (!is_utf8(tail)) return std::unexpected(Error("stream did not contain valid UTF-8"));
    rest.assign(tail);
    return true;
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

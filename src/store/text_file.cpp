#include "store/text_file.hpp"

#include "core/file_io.hpp"
#include "store/json.hpp"

namespace quillmar::store {

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path) {
    return file_io::read_regular_file(path);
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

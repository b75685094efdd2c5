#include "core/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quillmar {

Error Error::os(int code) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return Error(fmt::format("{} (os error {})", text ? text : "Unknown error", code));
}

Error Error::last_os() { return os(errno); }

std::string Error::alternate() const {
    std::string out = message;
    for (const Error* inner = cause.get(); inner != nullptr; inner = inner->cause.get()) {
        out += ": ";
        out += inner->message;
    }
    return out;
}

}  // namespace quillmar

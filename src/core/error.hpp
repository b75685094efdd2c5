#pragma once
// Failures are values: every fallible operation returns Result<T>.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quillmar {

// A message with an optional underlying cause. An operating-system error is an
// Error whose message is the system text followed by " (os error N)".
struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, Error inner)
        : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(inner))) {}

    // errno value -> "No such file or directory (os error 2)".
    static Error os(int code);
    // The calling thread's errno.
    static Error last_os();

    // "{}": the message alone.
    const std::string& display() const noexcept { return message; }
    // "{:#}": the message followed by each cause, each after ": ".
    std::string alternate() const;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(std::string message, Error cause) {
    return std::unexpected(Error(std::move(message), std::move(cause)));
}

}  // namespace quillmar

// "{}" shows the message alone, "{:#}" the message and each cause after ": ".
template <>
struct fmt::formatter<quillmar::Error> {
    bool alternate = false;
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '#') {
            alternate = true;
            ++it;
        }
        return it;
    }
    template <class FormatContext>
    auto format(const quillmar::Error& error, FormatContext& ctx) const {
        return alternate ? fmt::format_to(ctx.out(), "{}", error.alternate())
                         : fmt::format_to(ctx.out(), "{}", error.message);
    }
};

#pragma once
// Which window may call which name: the program's commands and the framework's
// own operations. Resolved when the program is built; nothing is added at run time.
#include <string_view>
#include <vector>

namespace quillmar::framework {

inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view ALERT_WINDOW = "utility-alert";

enum class CallableKind { Command, Operation };

struct Callable {
    std::string_view name;
    CallableKind kind;
    bool sync;
};

// The entry for `name` (exact, case-sensitive), or null.
const Callable* find_callable(std::string_view name) noexcept;
bool is_known_window(std::string_view label) noexcept;
// True when a page of window `label` may call `name`.
bool is_allowed(std::string_view name, std::string_view label) noexcept;
// Every name `label` may call, in the table's order.
std::vector<std::string_view> allowed_names(std::string_view label);
// The program's commands, in the table's order.
std::vector<std::string_view> command_names();
// The events pages may listen to.
std::vector<std::string_view> event_names();

}  // namespace quillmar::framework

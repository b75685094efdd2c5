#pragma once
// A modal error message with no owner window; without a display the text goes
// to standard error instead.
#include <string_view>

namespace quillmar::framework::gtk {

void show_error_dialog(std::string_view title, std::string_view message);

}  // namespace quillmar::framework::gtk

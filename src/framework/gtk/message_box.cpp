/*
 * Shows a modal, parentless error dialog and waits for OK, or prints "title: message" to standard
 * error when GTK cannot start.
 */
#include "framework/gtk/message_box.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace quillmar::framework::gtk {

void show_error_dialog(std::string_view title, std::string_view message) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                     static_cast<int>(message.size()), message.data());
        return;
    }
    // Passed through "%s" so that any percent signs in the message are shown as written.
    std::string text(message);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace quillmar::framework::gtk

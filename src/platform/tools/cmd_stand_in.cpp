// quillmar-cmd: what cmd.exe does for the command lines the program builds.
// Its one argument is cmd.exe's raw command line after the program's path.
//   /c ping -n N 127.0.0.1 >nul & "...\explorer.exe" "program"
//       waits about N-1 seconds, then starts the program through quillmar-explorer;
//   /C start "" cmd /k <command>
//       a console tool: a terminal window says this machine does not have it;
//   /C start "" <command>
//       a windowed tool: a dialog says this machine does not have it.
// Nothing is ever handed to a shell.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifdef QM_HAVE_GTK
#include <gtk/gtk.h>
#endif

namespace {

namespace fs = std::filesystem;

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string_view trim_left(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The double-quoted words of `text`, in order.
std::vector<std::string> quoted_words(std::string_view text) {
    std::vector<std::string> words;
    while (true) {
        auto open = text.find('"');
        if (open == std::string_view::npos) break;
        auto close = text.find('"', open + 1);
        if (close == std::string_view::npos) break;
        words.emplace_back(text.substr(open + 1, close - open - 1));
        text.remove_prefix(close + 1);
    }
    return words;
}

std::string sibling(std::string_view name) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / name).string();
}

std::string find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

int missing_tool_dialog(const std::string& message) {
#ifdef QM_HAVE_GTK
    if (gtk_init_check(nullptr, nullptr)) {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE,
                                                   "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), "Quillmar toolbox");
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return 0;
    }
#endif
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

int console_tool(const std::string& command) {
    std::string message = "The toolbox asked for the Windows command \"" + command +
                          "\". This machine does not have it.";
    for (const char* terminal : {"xterm", "x-terminal-emulator"}) {
        std::string found = find_on_path(terminal);
        if (found.empty()) continue;
        // The message is an argument of a fixed script, never part of it.
        std::vector<const char*> args = {found.c_str(), "-T", "Quillmar toolbox", "-e", "sh", "-c",
                                         "printf '%s\\n\\nPress Enter to close.' \"$1\"; read line", "sh",
                                         message.c_str(), nullptr};
        ::execv(found.c_str(), const_cast<char* const*>(args.data()));
    }
    return missing_tool_dialog(message);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    std::string_view line = trim_left(argv[1]);
    if (!starts_with_ci(line, "/c")) return missing_tool_dialog("cmd.exe was asked for something it cannot do here.");
    line = trim_left(line.substr(2));

    if (starts_with_ci(line, "ping -n ")) {
        std::string_view rest = line.substr(8);
        unsigned count = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9' && count < 60) {
            count = count * 10 + static_cast<unsigned>(rest.front() - '0');
            rest.remove_prefix(1);
        }
        auto amp = rest.find('&');
        if (amp == std::string_view::npos) return 1;
        if (count > 1) ::sleep(count - 1);  // ping waits a second between its echoes
        auto words = quoted_words(rest.substr(amp + 1));
        if (words.size() < 2) return 1;
        std::string explorer = sibling("quillmar-explorer");
        char* args[] = {explorer.data(), words[1].data(), nullptr};
        ::execv(explorer.c_str(), args);
        std::perror("quillmar-cmd");
        return 1;
    }

    if (starts_with_ci(line, "start \"\" ")) {
        std::string_view command = trim_left(line.substr(9));
        if (starts_with_ci(command, "cmd /k ")) return console_tool(std::string(trim_left(command.substr(7))));
        return missing_tool_dialog("The toolbox asked for the Windows tool \"" + std::string(command) +
                                   "\". This machine does not have it.");
    }
    return missing_tool_dialog("cmd.exe was asked for \"" + std::string(line) + "\", which this machine cannot run.");
}

// quillmar-explorer: what explorer.exe does for the one argument the program
// gives it. A folder is shown in the file manager (the FileManager1 interface,
// else the folder's default handler), a link goes to its default handler, and
// a program is started as it stands.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gio/gio.h>

namespace {

bool launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
    std::fprintf(stderr, "quillmar-explorer: %s\n", error ? error->message : "no handler");
    if (error) g_error_free(error);
    return false;
}

bool show_in_file_manager(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error) g_error_free(error);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowFolders", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        if (error) g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool has_scheme(const std::string& text) {
    char* scheme = g_uri_parse_scheme(text.c_str());
    bool found = scheme != nullptr && std::string(scheme).size() > 1;  // "C:" is a drive, not a scheme
    g_free(scheme);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    std::string target = argv[1];
    if (has_scheme(target)) return launch_default(target) ? 0 : 1;
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) {
        std::fprintf(stderr, "quillmar-explorer: %s does not exist\n", target.c_str());
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        GFile* file = g_file_new_for_path(target.c_str());
        char* uri = g_file_get_uri(file);
        std::string text = uri;
        g_free(uri);
        g_object_unref(file);
        if (show_in_file_manager(text)) return 0;
        return launch_default(text) ? 0 : 1;
    }
    if (S_ISREG(st.st_mode) && ::access(target.c_str(), X_OK) == 0) {
        char* args[] = {argv[1], nullptr};
        ::execv(target.c_str(), args);
        std::perror("quillmar-explorer");
        return 1;
    }
    GFile* file = g_file_new_for_path(target.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri;
    g_free(uri);
    g_object_unref(file);
    return launch_default(text) ? 0 : 1;
}

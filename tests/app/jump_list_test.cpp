/*
 * Checks the desktop entry behind the jump list by reading it back the way a launcher does, with
 * GLib's key-file and shell-word parsers. One test feeds awkward paths through desktop_exec_word
 * and expects each path back whole. Another expects one action per JUMP_LIST_TASKS entry, in
 * order, with its title, description, icon and arguments. The last points LocalAppData at a
 * temporary folder, writes the entry there, then blocks the file with a folder to check that the
 * failure is logged once and the folder left alone.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <filesystem>
#include <fstream>

#include "app/jump_list.hpp"
#include "core/test_folder.hpp"
#include "core/user_folders.hpp"
#include "logger.hpp"

namespace quillmar::app {
namespace {

namespace fs = std::filesystem;

// What a launcher runs for an Exec value: GLib's own key file and shell parsers.
std::vector<std::string> glib_words(const std::string& entry, const std::string& group) {
    // Returns no words when the entry or its Exec value cannot be parsed, so a failed parse shows
    // up as a mismatch.
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> words;
    if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, group.c_str(), "Exec", nullptr);
        gint argc = 0;
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &argv, nullptr)) {
            for (gint i = 0; i < argc; ++i) {
                // Field codes are expanded before the words are used: %% is a percent sign.
                std::string word = argv[i], plain;
                for (std::size_t j = 0; j < word.size(); ++j) {
                    plain += word[j];
                    // Only a doubled percent is collapsed: "100%%" becomes "100%"; any other
                    // percent sign stays as it is.
                    if (word[j] == '%' && j + 1 < word.size() && word[j + 1] == '%') ++j;
                }
                words.push_back(plain);
            }
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return words;
}

TEST(JumpList, ExecWordsRoundTripThroughGlib) {
    for (std::string path : {"/usr/bin/quillmar", "/opt/My Apps/quillmar", "/odd/\"quote\"/q", "/odd/back\\slash/q",
                             "/odd/$HOME/`id`/q", "/odd/100%/q", "/odd/semi;colon&amp/q", "/odd/new\nline/q",
                             "/odd/it's/q", "/odd/tab\there/q"}) {
        // The path must come back as one word, and the two plain arguments after it unchanged.
        std::string entry = "[Desktop Entry]\nExec=" + desktop_exec_word(path) + " --page toolbox\n";
        EXPECT_EQ(glib_words(entry, "Desktop Entry"), (std::vector<std::string>{path, "--page", "toolbox"})) << path;
    }
}

TEST(JumpList, EveryTaskBecomesAnActionWithItsArguments) {
    test::TempFolder folder;
    fs::create_directories(folder.path() / "icons");
    // Only the bell icon file exists, so only that task may name an icon.
    std::ofstream(folder.path() / "icons" / "qmar_jl_bell.png") << "icon";
    const fs::path exe = "/opt/Quill Mar/quillmar";
    std::string entry = desktop_entry_text(exe, folder.path() / "icons");

    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) << entry;
    gchar* app_icon = g_key_file_get_string(file, "Desktop Entry", "Icon", nullptr);
    EXPECT_STREQ(app_icon, "com.quillmar") << "launchers show the program's own icon";
    g_free(app_icon);
    gsize count = 0;
    gchar** actions = g_key_file_get_string_list(file, "Desktop Entry", "Actions", &count, nullptr);
    // Actions are listed in the same order as JUMP_LIST_TASKS, which the index below relies on.
    ASSERT_EQ(count, JUMP_LIST_TASKS.size());
    for (gsize i = 0; i < count; ++i) {
        const auto& task = JUMP_LIST_TASKS[i];
        std::string group = std::string("Desktop Action ") + actions[i];
        gchar* name = g_key_file_get_string(file, group.c_str(), "Name", nullptr);
        gchar* comment = g_key_file_get_string(file, group.c_str(), "Comment", nullptr);
        gchar* icon = g_key_file_get_string(file, group.c_str(), "Icon", nullptr);
        EXPECT_EQ(std::string(name ? name : ""), task.title);
        EXPECT_EQ(std::string(comment ? comment : ""), task.description);
        if (task.icon_file == "qmar_jl_bell.png") {
            EXPECT_EQ(std::string(icon ? icon : ""), (folder.path() / "icons" / "qmar_jl_bell.png").string());
        } else {
            EXPECT_EQ(icon, nullptr) << task.title;  // a missing icon file leaves the task without one
        }
        g_free(name);
        g_free(comment);
        g_free(icon);
        std::vector<std::string> expected{exe.string()};
        std::string args(task.arguments);
        // Splits the arguments on single spaces: "--page toolbox" gives "--page" and "toolbox"
        // after the program path.
        for (std::size_t at = 0; at != std::string::npos;) {
            auto blank = args.find(' ', at);
            expected.push_back(args.substr(at, blank == std::string::npos ? blank : blank - at));
            at = blank == std::string::npos ? blank : blank + 1;
        }
        EXPECT_EQ(glib_words(entry, group), expected) << task.title;
    }
    g_strfreev(actions);
    g_key_file_free(file);
}

TEST(JumpList, WritesTheEntryAndKeepsTheOldOneWhenItCannot) {
    test::TempFolder folder;
    fs::path data = folder.path();
    // Points LocalAppData at the temporary folder so the entry is written under it; the override
    // is cleared at the end of the test.
    user_folders::set_known_folder_override(user_folders::KnownFolder::LocalAppData,
                                            [data]() -> Result<fs::path> { return data; });
    register_jump_list("/usr/bin/quillmar");
    fs::path written = folder.path() / "applications" / "com.quillmar.desktop";
    std::ifstream in(written);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[Desktop Action quit-quillmar]\nName=Quit Quillmar\n"), std::string::npos);

    // A folder in the file's place: the write fails, is logged, and nothing else changes.
    fs::remove(written);
    // A folder with something inside cannot be replaced by the file, so the second write must
    // fail.
    fs::create_directories(written / "inside");
    logger::CaptureLog capture;
    register_jump_list("/usr/bin/quillmar");
    // Exactly one error line with this prefix may be logged.
    EXPECT_EQ(capture.count(logger::Level::Error, "[jump_list] Failed to register jump list: "), 1u);
    EXPECT_TRUE(fs::is_directory(written / "inside"));
    user_folders::set_known_folder_override(user_folders::KnownFolder::LocalAppData, std::nullopt);
}

}  // namespace
}  // namespace quillmar::app

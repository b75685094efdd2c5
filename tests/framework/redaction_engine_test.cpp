// The assistant's redaction timed inside the web engine the windows run. Its regular
// expressions take other paths there than under Node, where the front-end's benchmark
// runs: a pattern with a look-behind or with a group repeated a fixed number of times
// runs in the engine's interpreter, ten to fifty times slower, and a backtracking one
// rescans there what Node's engine does not. So the bound is measured here, in a web
// view under a virtual display, on the long values the benchmark uses.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "polling.hpp"

namespace {

// The redaction runs on the page's main thread while the person waits for the dialog.
constexpr double BOUND_MS = 50;

struct PageRun {
    bool loaded = false;
    std::optional<std::string> answer;
    std::string error;

    // Turns the main loop until `done` holds or the deadline passes; true when it held.
    template <class Done>
    static bool until(Done done, std::chrono::milliseconds deadline) {
        bool late = false;
        guint timer = g_timeout_add(static_cast<guint>(deadline.count()), on_deadline, &late);
        while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
        if (!late) g_source_remove(timer);
        return done();
    }
    static gboolean on_deadline(gpointer late) {
        *static_cast<bool*>(late) = true;
        return G_SOURCE_REMOVE;
    }
    static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<PageRun*>(self)->loaded = true;
    }
    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer self) {
        auto* run = static_cast<PageRun*>(self);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) {
            g_autofree char* text = jsc_value_to_string(value);
            run->answer = text ? text : "";
            g_object_unref(value);
        } else {
            run->error = error ? error->message : "no value";
            run->answer = "";
            g_clear_error(&error);
        }
    }
};

std::string read_file(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RedactionInTheWindowsEngine, RedactsEachLongValueWithinTheBound) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const std::string script = read_file(QM_REDACTION_SCRIPT);
    ASSERT_FALSE(script.empty()) << QM_REDACTION_SCRIPT;

    PageRun run;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(PageRun::on_load), &run);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(view, "<!doctype html><title>redaction</title>", nullptr);
    ASSERT_TRUE(run.until([&] { return run.loaded; }, quillmar::polling::DEADLINE)) << "the empty page never loaded";

    // Warm-ups let the engine compile what it will; the best of several rounds is the
    // engine's own figure, not that of a moment when the machine was busy elsewhere.
    const std::string call = script + "\n;JSON.stringify(redactLongValues.timeRedaction(5, 15));";
    webkit_web_view_evaluate_javascript(view, call.c_str(), static_cast<gssize>(call.size()), nullptr, nullptr,
                                        nullptr, PageRun::on_evaluated, &run);
    // A failing run spends a second or more on each slow value; the deadline only catches a hang.
    ASSERT_TRUE(run.until([&] { return run.answer.has_value(); }, 5 * quillmar::polling::DEADLINE))
        << "the timing run never answered";
    ASSERT_TRUE(run.error.empty()) << run.error;

    const auto timings = nlohmann::json::parse(*run.answer, nullptr, false);
    ASSERT_TRUE(timings.is_array() && !timings.empty()) << *run.answer;
    for (const auto& timing : timings) {
        const auto name = timing.at("name").get<std::string>();
        const double ms = timing.at("ms").get<double>();
        std::cout << "redaction of " << name << ": " << ms << " ms\n";
        EXPECT_LE(ms, BOUND_MS) << name;
    }
    gtk_widget_destroy(window);
}

}  // namespace

// The answers of the real quillmar-test-host as the page receives them: the
// raw text of POST /invoke, so a layer that re-sorts an answer is caught here;
// and what the commands leave on disk.
#include "auth/tls_fake.hpp"

#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ended_process.hpp"
#include "framework/child_process.hpp"

namespace {

using OrderedJson = nlohmann::ordered_json;
using quillmar::testing::ChildProcess;
using quillmar::testing::ended_process;
using quillmar::testing::listening_port;
using quillmar::testing::TempFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Passed to the host as --token and sent by every client here in the X-Quillmar-Token header, so
// the two always match.
constexpr const char* TOKEN = "answers-token";

// A running host and a client that carries its token.
struct Host {
    // The members start in their declared order (process, port, client): the port is read from the
    // running process and the client is built from that port, so reordering the fields would use a
    // port that was never set. The tests treat a port of 0 as a host that failed to start.
    Host(std::vector<std::string> args, std::vector<std::string> env)
        : process([&] {
              // Port 0 lets the host pick a free port; the test's own flags follow the fixed ones.
              std::vector<std::string> argv = {QM_TEST_HOST_BINARY, "--port", "0", "--token", TOKEN};
              argv.insert(argv.end(), args.begin(), args.end());
              return argv;
          }(),
                  env),
          port(listening_port(process)),
          client("127.0.0.1", port) {
        // Two minutes, so slow commands, including fetches held by a stalled service, still return
        // a body instead of the "no answer" text.
        client.set_read_timeout(120, 0);
        // Default headers go on every request from this client, including the exit_app sent by the
        // destructor.
        client.set_default_headers({{"X-Quillmar-Token", TOKEN}});
    }
    // Asks the host to end from the main window and waits up to ten seconds; both results are
    // ignored, so a host that already died does not fail the teardown.
    ~Host() {
        (void)client.Post("/invoke", R"({"window":"main","command":"exit_app"})", "application/json");
        (void)process.wait_exit(10s);
    }

    // The answer's text exactly as it came, or a description of what came instead.
    std::string invoke(const std::string& command, const OrderedJson& args = OrderedJson::object()) {
        // An ordered_json object keeps insertion order, so the request goes out as window,
        // command, args; args defaults to an empty object.
        auto res = client.Post("/invoke", OrderedJson{{"window", "main"}, {"command", command}, {"args", args}}.dump(),
                               "application/json");
        // A failed request becomes text rather than an exception, so expect_answer fails to parse
        // it and shows this description in its message.
        if (!res) return "no answer: " + httplib::to_string(res.error());
        // The body is returned unparsed, so the checks see keys in the order the host wrote them.
        return res->body;
    }

    ChildProcess process;
    int port;
    httplib::Client client;
};

// items() of an ordered_json object yields keys in insertion order, which after parsing is their
// order in the text.
std::vector<std::string> keys_of(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// For example {"ok", "value"} gives "[ok, value]", and an empty list gives "[]".
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
    return "[" + out + "]";
}

// What the objects of one answer must look like: a shape gives the first
// place where the value differs from it, or nothing when it fits.
using Shape = std::function<std::string(const OrderedJson& value, const std::string& where)>;

// The dump is cut to 300 characters so that a large answer does not swamp the failure message.
std::string not_an(const char* kind, const OrderedJson& value, const std::string& where) {
    return where + " is not " + kind + ": " + value.dump().substr(0, 300);
}

// An object whose keys stand in the documented order; keys that may be left
// out may be missing, nothing else may be added or moved. `members` are the
// shapes of the values under some of its keys (null values are not looked into).
Shape listed(std::vector<std::string> order, std::vector<std::pair<std::string, Shape>> members = {}) {
    // The expected key list is `order` filtered to the keys present. For example, with order {ok,
    // entries, head_hash, broken} and value keys ok, entries, head_hash, the lists match. A value
    // with entries before ok fails, and so does any extra key, since it never enters `expected`.
    // Members are checked only after the order passes, and the first wrong one is returned.
    return [order = std::move(order), members = std::move(members)](const OrderedJson& value, const std::string& where) {
        if (!value.is_object()) return not_an("an object", value, where);
        std::vector<std::string> expected;
        for (const auto& key : order)
            if (value.contains(key)) expected.push_back(key);
        if (keys_of(value) != expected)
            return where + " has the keys " + joined(keys_of(value)) + ", not in the order " + joined(order);
        for (const auto& [key, shape] : members)
            if (value.contains(key) && !value[key].is_null())
                if (auto wrong = shape(value[key], where + "." + key); !wrong.empty()) return wrong;
        return std::string();
    };
}

// An object whose keys stand in ascending byte order.
Shape sorted() {
    // std::string compares through char_traits<char>, which orders bytes as unsigned char, so
    // "Zeta" sorts before "alpha" (0x5A < 0x61). An empty object is rejected, so an answer that
    // lost all its keys cannot pass as sorted.
    return [](const OrderedJson& value, const std::string& where) {
        if (!value.is_object() || value.empty()) return not_an("an object with keys", value, where);
        const auto keys = keys_of(value);
        if (!std::is_sorted(keys.begin(), keys.end())) return where + " has its keys out of byte order: " + joined(keys);
        return std::string();
    };
}

// A non-empty array whose every element has `each`'s shape.
Shape every(Shape each) {
    // The path grows with the index, for example "read_events.records[3]", so a failure names the
    // element that broke it.
    return [each = std::move(each)](const OrderedJson& value, const std::string& where) {
        if (!value.is_array() || value.empty()) return not_an("a non-empty array", value, where);
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto wrong = each(value[i], where + "[" + std::to_string(i) + "]"); !wrong.empty()) return wrong;
        return std::string();
    };
}

// Accepts every value, null included; it is used where only the envelope is checked.
Shape anything() {
    return [](const OrderedJson&, const std::string&) { return std::string(); };
}

// Reads the answer text and checks the envelope and the value in it.
OrderedJson expect_answer(const std::string& what, const std::string& text, const Shape& value_shape) {
    // With no callback and exceptions turned off, bad text yields a discarded value instead of
    // throwing; is_object() is false for it, so ok becomes false.
    const auto envelope = OrderedJson::parse(text, nullptr, false);
    const bool ok = envelope.is_object() && envelope.value("ok", false);
    EXPECT_TRUE(ok) << what << " was not answered: " << text.substr(0, 300);
    // A failed answer returns null, so callers check is_object() before reaching into it.
    if (!ok) return {};
    // The envelope must hold exactly ok and then value; an extra key such as error, or ok placed
    // second, fails here.
    EXPECT_EQ(joined(keys_of(envelope)), "[ok, value]") << what;
    EXPECT_EQ(value_shape(envelope["value"], what), "");
    // The value is returned even when its shape is wrong, so the checks that follow still run and
    // report their own results.
    return envelope["value"];
}

// broken may be absent or null for an intact log; when it is an object it must read line, then
// reason.
const Shape VERIFICATION = listed({"ok", "entries", "head_hash", "broken"}, {{"broken", listed({"line", "reason"})}});
const Shape AUTH_STATE = listed({"configured", "elevated", "account"}, {{"account", listed({"name", "email"})}});
const Shape TEAM_SITE = listed({"confirmed", "standing"});
const Shape DISPLAY_SYNC = listed({"standing", "outcome"});

// A live site list whose keys stand out of order and carry extras.
constexpr const char* SCRAMBLED_SITE_LIST = R"({"endpoints":[
  {"notes":"x","maxCharacters":300,"status":"beta","urlTemplate":"https://one.example/?q={query}","name":"One","id":"one"},
  {"urlTemplate":"https://two.example/?q={query}","status":"active","name":"Two","maxCharacters":2000,"id":"two"}],
 "metadata":{"extra":true,"version":"2027-01-01"}})";

// Only absolute paths are accepted; when neither variable gives one the result is empty and the
// host gets no XDG_CACHE_HOME.
std::string cache_home() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache";
    return {};
}

// The environment of a host whose home is `folder`: Downloads in it, no display
// or desktop bus for what it starts, and the demo machine from this user's own cache.
std::vector<std::string> host_environment(const fs::path& folder) {
    // .config must exist before user-dirs.dirs is written into it, and the file points the
    // Downloads folder inside `folder`.
    fs::create_directories(folder / ".config");
    std::ofstream(folder / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (folder / "Downloads").string()
                                                         << "\"\n";
    fs::create_directories(folder / "Downloads");
    // The empty DISPLAY and WAYLAND_DISPLAY values, and a bus address naming a path that nothing
    // creates, leave started programs with no display or session bus to reach.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + folder.string(), "HOME=" + folder.string(),
                                    "XDG_CONFIG_HOME=" + (folder / ".config").string(), "DISPLAY=",
                                    "WAYLAND_DISPLAY=",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus").string()};
    if (auto cache = cache_home(); !cache.empty()) env.push_back("XDG_CACHE_HOME=" + cache);
    // As root, a started tool runs as the person who asked; here that is root itself.
    if (::geteuid() == 0 && !std::getenv("PKEXEC_UID") && !std::getenv("SUDO_UID")) env.push_back("SUDO_UID=0");
    return env;
}

// Any directory error ends the walk quietly and gives nullopt; the first match in iteration order
// wins.
std::optional<fs::path> find_file(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == name) return it->path();
    return std::nullopt;
}

TEST(TestHostAnswers, EveryAnswerWithAFixedLayoutKeepsItsKeyOrder) {
    TempFolder data;
    quillmar::auth::test::TlsFake sites(data.path());
    sites.on([](const httplib::Request&, httplib::Response& res) {
        res.set_content(SCRAMBLED_SITE_LIST, "application/json");
    });
    const auto site_host = sites.base().substr(std::string("https://").size());
    Host host({"--site-list-host", site_host, "--ca-file", sites.ca_file().string()}, host_environment(data.path()));
    ASSERT_NE(host.port, 0) << host.process.output();

    // Every record must have the record layout; the cursor in next must hold positions whose keys
    // are in byte order.
    const auto page = expect_answer(
        "read_events", host.invoke("read_events", {{"days", 30}, {"query", {{"levels", {1, 2, 3, 4}}}}}),
        listed({"records", "unreadable_channels", "incomplete_channels", "more", "skipped", "next", "page"},
               {{"records", every(listed({"v", "id", "record_id", "log_name", "source_channel", "computer",
                                          "provider_name", "level_display_name", "time_created", "event_id",
                                          "message"}))},
                {"next", listed({"positions"}, {{"positions", sorted()}})}}));
    // A non-empty record list is needed, because the first record's id is flagged later.
    ASSERT_TRUE(page.is_object() && !page["records"].empty());
    // listed skips absent keys, so the shape of next is only checked if a cursor is present; more
    // must be true for that to happen.
    EXPECT_TRUE(page["more"].get<bool>()) << "a page with a cursor shows the cursor's layout";

    expect_answer("get_alert_coverage", host.invoke("get_alert_coverage"),
                  listed({"checked", "channels_listed", "watching", "denied", "failing", "unsupported"}));
    // Each inventory row is an object checked for byte order rather than a fixed list of keys.
    for (const char* table : {"task_info", "startup_apps", "service_info", "device_drivers", "installed_software"})
        expect_answer(std::string("read_inventory ") + table, host.invoke("read_inventory", {{"table", table}}),
                      listed({"rows", "skipped"}, {{"rows", every(sorted())}}));

    // The settings document comes back as the page wrote it, keys and all.
    const std::string settings = R"({"zeta":1,"alpha":{"b":2,"a":1}})";
    // zeta before alpha, and b before a, are deliberately unsorted: a layer that re-sorts keys
    // would change the text that read_settings returns.
    expect_answer("write_settings", host.invoke("write_settings", {{"contents", settings}}), anything());
    const auto read = expect_answer("read_settings", host.invoke("read_settings"), anything());
    EXPECT_EQ(read, settings);

    // get<std::string> throws if the id is not a string, which aborts the test at this step.
    const auto first_id = page["records"][0]["id"].get<std::string>();
    expect_answer("flag_event", host.invoke("flag_event", {{"id", first_id}}), anything());
    expect_answer("read_flagged", host.invoke("read_flagged"), every(sorted()));
    expect_answer("verify_evidence", host.invoke("verify_evidence"), VERIFICATION);
    expect_answer("export_evidence", host.invoke("export_evidence"),
                  listed({"json", "csv", "events", "verification"}, {{"verification", VERIFICATION}}));
    // A damaged evidence log shows where it breaks.
    const auto evidence = find_file(data.path() / "com.quillmar", "evidence.jsonl");
    ASSERT_TRUE(evidence) << "no evidence log under " << data.path();
    // Appends a line that is not JSON, so the next verification must report a broken object.
    std::ofstream(*evidence, std::ios::app) << "not an entry\n";
    const auto report = expect_answer("verify_evidence (damaged)", host.invoke("verify_evidence"), VERIFICATION);
    EXPECT_TRUE(report.is_object() && report["broken"].is_object()) << report.dump();

    expect_answer("get_auth_state", host.invoke("get_auth_state"), AUTH_STATE);
    expect_answer("cancel_sign_in", host.invoke("cancel_sign_in"), AUTH_STATE);
    expect_answer("sign_out", host.invoke("sign_out"), AUTH_STATE);
    expect_answer("get_team_site_status", host.invoke("get_team_site_status"), TEAM_SITE);
    expect_answer("set_team_site_confirmed", host.invoke("set_team_site_confirmed", {{"confirmed", true}}), TEAM_SITE);
    expect_answer("push_inventory", host.invoke("push_inventory"), listed({"state", "written", "tooLarge"}));
    expect_answer("read_display_settings", host.invoke("read_display_settings"), listed({"state", "values"}));
    expect_answer("get_display_sync_status", host.invoke("get_display_sync_status"), DISPLAY_SYNC);
    expect_answer("enable_display_sync", host.invoke("enable_display_sync"), DISPLAY_SYNC);
    expect_answer("disable_display_sync", host.invoke("disable_display_sync"), DISPLAY_SYNC);

    expect_answer("get_all_toolbox_items", host.invoke("get_all_toolbox_items"),
                  every(listed({"id", "title", "category", "description", "type_", "command", "hidden"})));
    expect_answer("run_tool_command", host.invoke("run_tool_command", {{"toolboxId", "toolbox-23"}}),
                  listed({"stdout", "stderr", "exit_code"}));
    // The fake served extra keys (notes, extra) in a scrambled order; listed rejects any extra key
    // and any key out of place, so the answer must be rebuilt in the documented layout.
    const auto list = expect_answer(
        "get_remote_search_endpoints", host.invoke("get_remote_search_endpoints"),
        listed({"metadata", "endpoints"},
               {{"metadata", listed({"version"})},
                {"endpoints", every(listed({"id", "name", "urlTemplate", "status", "maxCharacters"}))}}));
    // The version matches the fake's list, which shows the answer came from the live fetch rather
    // than from a fallback.
    EXPECT_TRUE(list.is_object() && list["metadata"]["version"] == "2027-01-01") << "not the live list: " << list.dump();

    // A refusal is {"kind", "message"}, in that order.
    const auto refused = OrderedJson::parse(host.invoke("check_for_updates"), nullptr, false);
    ASSERT_TRUE(refused.is_object()) << refused.dump();
    EXPECT_EQ(joined(keys_of(refused)), "[ok, error]");
    // A missing error becomes null, which listed reports as "not an object".
    EXPECT_EQ(listed({"kind", "message"})(refused.value("error", OrderedJson()), "check_for_updates.error"), "");

    // Runs last because it removes the program's data, which the earlier commands rely on.
    expect_answer("delete_my_data", host.invoke("delete_my_data", {{"confirm", "DELETE"}}),
                  every(listed({"folder", "outcome"})));
}

// A machine of one System log, to which the test appends alerts.
fs::path tiny_machine(const fs::path& folder) {
    // The manifest declares one System channel that a user may query and subscribe to, stored in
    // c001.jsonl.
    const auto machine = folder / "machine";
    fs::create_directories(machine / "events");
    std::ofstream(machine / "events" / "manifest.json")
        << R"({"format":1,"channels":[{"name":"System","file":"c001.jsonl","access":"user","query":true,)"
           R"("subscribe":true,"retention_days":30}]})";
    // Creates c001.jsonl empty, so the channel exists with no events until the test appends one.
    std::ofstream(machine / "events" / "c001.jsonl");
    return machine;
}

TEST(TestHostAnswers, AlertRowsKeepTheirKeysInByteOrder) {
    TempFolder data;
    const auto machine = tiny_machine(data.path());
    auto env = host_environment(data.path());
    // Points the host at the one-channel machine instead of the cached demo machine.
    env.push_back("QUILLMAR_MACHINE=" + machine.string());
    Host host({}, env);
    ASSERT_NE(host.port, 0) << host.process.output();

    // Appended once the watcher watches System, so that the subscription sees it.
    std::string seen;
    // Polls every 100 ms for up to 60 s. The raw text is searched, which depends on the host
    // writing compact JSON with no space after the colon.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        seen = host.invoke("get_alert_coverage");
        if (seen.find(R"("watching":1)") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(seen.find(R"("watching":1)"), std::string::npos) << "the watcher never watched System: " << seen;
    // The machine path is quoted for the shell, and the tool's output is discarded.
    const std::string append = std::string(QM_APPEND_EVENT_BINARY) + " --machine '" + machine.string() +
                               "' --channel System --level 2 --event-id 7001 --data Reason=disk >/dev/null";
    // std::system returns 0 only when the shell ran the command and it exited with 0.
    ASSERT_EQ(std::system(append.c_str()), 0) << append;

    OrderedJson rows;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        seen = host.invoke("get_alert_data");
        rows = OrderedJson::parse(seen, nullptr, false);
        // Stops at the first answer whose value is a non-empty array; the alert may take a while
        // to reach the subscription.
        if (rows.is_object() && rows.value("value", OrderedJson()).is_array() && !rows["value"].empty()) break;
        std::this_thread::sleep_for(100ms);
    }
    // Checks the last answer seen, so if the deadline passed, the empty or missing array fails
    // here with its text.
    expect_answer("get_alert_data", seen, every(sorted()));
}

// The person keeps the data and the log on another disk, behind links in the
// program's folder: what the program stores there, and what deleting leaves.
TEST(TestHostStore, DeleteMyDataEmptiesLinkedFoldersAndLaterReadsWriteNothing) {
    TempFolder root;
    const auto machine = tiny_machine(root.path());
    const std::string append = std::string(QM_APPEND_EVENT_BINARY) + " --machine '" + machine.string() +
                               "' --channel System --level 2 --event-id 7001 >/dev/null";
    // The event is appended before the host starts, so read_events has a record to return at once.
    ASSERT_EQ(std::system(append.c_str()), 0) << append;
    // XDG_DATA_HOME is root, so com.quillmar under it is the program's folder.
    const auto home = root.path() / "com.quillmar";
    const auto disk = root.path() / "other-disk";
    fs::create_directories(home);
    for (const char* name : {"data", "logs"}) {
        fs::create_directories(disk / name);
        // The program's data and logs folders are links to folders elsewhere, so every file they
        // hold lands on the other disk.
        fs::create_symlink(disk / name, home / name);
    }
    // A save that an earlier run was cut off in.
    const auto left = disk / "data" / ("settings.json.tmp-" + std::to_string(ended_process()) + "-0");
    std::ofstream(left) << "{\"half";
    auto env = host_environment(root.path());
    env.push_back("QUILLMAR_MACHINE=" + machine.string());
    Host host({}, env);
    ASSERT_NE(host.port, 0) << host.process.output();
    EXPECT_FALSE(fs::exists(left)) << "the cut-off save outlived the start";

    // Records a failed answer without stopping the test, and returns null when the answer is not
    // an object.
    auto value = [&](const std::string& command, const OrderedJson& args = OrderedJson::object()) {
        const auto answer = OrderedJson::parse(host.invoke(command, args), nullptr, false);
        EXPECT_TRUE(answer.is_object() && answer.value("ok", false)) << command << ": " << answer.dump();
        return answer.is_object() ? answer.value("value", OrderedJson()) : OrderedJson();
    };
    const auto page = value("read_events", {{"days", 30}, {"query", {{"levels", {1, 2, 3, 4}}}}});
    ASSERT_TRUE(page.is_object() && !page["records"].empty()) << page.dump();
    const auto id = page["records"][0]["id"].get<std::string>();
    EXPECT_EQ(value("flag_event", {{"id", id}}), true);
    // Writing settings creates settings.json, one of the three files expected behind the links
    // below.
    value("write_settings", {{"contents", "{}"}});
    for (const char* file : {"data/machine.json", "data/settings.json", "logs/quillmar.log"})
        EXPECT_TRUE(fs::is_regular_file(disk / file)) << file << " is not kept behind the link";

    const auto outcomes = value("delete_my_data", {{"confirm", "DELETE"}});
    // Three outcomes are required; only the first and the last are compared exactly.
    ASSERT_TRUE(outcomes.is_array() && outcomes.size() == 3) << outcomes.dump();
    EXPECT_EQ(outcomes[0].dump(), R"({"folder":"data","outcome":"removed"})");
    EXPECT_EQ(outcomes[2].dump(), R"({"folder":"log","outcome":"removed"})");
    for (const char* name : {"data", "logs"}) {
        EXPECT_TRUE(fs::is_symlink(home / name)) << name;
        // gtest evaluates the message only when the check fails, so the iterator is built only on
        // a non-empty folder and names its first entry.
        EXPECT_TRUE(fs::is_empty(disk / name)) << name << " still holds " << fs::directory_iterator(disk / name)->path();
    }

    // Opening the Flagged page, checking or exporting stores nothing.
    value("read_flagged");
    value("verify_evidence");
    value("export_evidence");
    EXPECT_TRUE(fs::is_empty(disk / "data")) << "written back: " << fs::directory_iterator(disk / "data")->path();
}

// Accepts connections on 127.0.0.1 and never answers them: a site-list
// service that stalls. Counts how many connections are open at once.
class StallingServer {
public:
    // Binds to port 0 on loopback so the kernel picks a port, which getsockname then reads back.
    // On any failure the constructor returns early with port_ still 0 and no thread started, which
    // the test checks.
    StallingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 256) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // The pipe wakes the blocking poll in serve() when release() writes to it.
        if (::pipe2(wake_, O_CLOEXEC) != 0) return;
        // The thread starts last, once the listener and the pipe exist.
        thread_ = std::thread([this] { serve(); });
    }
    // Joining before closing means serve() never polls a descriptor after it has been closed.
    ~StallingServer() {
        release();
        if (thread_.joinable()) thread_.join();
        for (int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }
    int port() const { return port_; }
    int open() const { return open_.load(); }
    int most_open() const { return most_open_.load(); }
    // Closes every connection and accepts no more.
    void release() {
        // exchange makes release idempotent: only the first call writes the wake byte. The
        // `(void)!` discards write's result.
        if (!released_.exchange(true) && wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    }

private:
    // The poll list is rebuilt each round: the wake pipe at index 0, the listener at 1, and
    // clients from 2 on. Erasing from clients inside the loop is fine because the loop walks the
    // copy in watched.
    void serve() {
        std::vector<int> clients;
        while (true) {
            std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (int fd : clients) watched.push_back({fd, POLLIN, 0});
            // poll waits with no timeout; on an error such as an interrupted call it simply polls
            // again.
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            // Any event on the wake pipe ends the loop, whether or not a connection is waiting.
            if (watched[0].revents != 0) break;
            if (watched[1].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) clients.push_back(fd);
            }
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                char buffer[4096];
                if (::recv(watched[i].fd, buffer, sizeof buffer, 0) > 0) continue;  // the greeting goes unanswered
                ::close(watched[i].fd);
                std::erase(clients, watched[i].fd);
            }
            // Only this thread writes the counters, so the running maximum needs no
            // compare-and-swap.
            open_ = static_cast<int>(clients.size());
            most_open_ = std::max(most_open_.load(), open_.load());
        }
        // Closing every client on release is what makes the host's waiting fetches fail and fall
        // back.
        for (int fd : clients) ::close(fd);
        open_ = 0;
    }

    int listener_ = -1;
    // Descriptors stay -1 until opened, so the destructor closes only those that exist.
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> open_{0};
    std::atomic<int> most_open_{0};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// Each call holds one of the host's 32 request threads until it is answered.
constexpr unsigned HOST_REQUEST_THREADS = 32;

TEST(TestHostSiteList, StalledFetchesLeaveTheRuntimeWorkersFree) {
    // More stalled fetches than the runtime has workers (the host sizes its pool as this does).
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    // Two more than the workers, so the stalled fetches could occupy every worker. For example,
    // with 8 workers there are 10 stalled calls, and 10 + 4 ≤ 32 lets the test run; with 30
    // workers, 32 + 4 > 32 and the test is skipped.
    const unsigned stalled = workers + 2;
    if (stalled + 4 > HOST_REQUEST_THREADS)
        GTEST_SKIP() << "the host's request threads cannot hold " << stalled << " waiting calls beside others";

    TempFolder data;
    StallingServer service;
    ASSERT_NE(service.port(), 0);
    // No CA file is given, and none is needed: the stalling service never completes a greeting.
    Host host({"--site-list-host", "127.0.0.1:" + std::to_string(service.port())}, host_environment(data.path()));
    ASSERT_NE(host.port, 0) << host.process.output();

    std::vector<std::string> answers(stalled);
    std::vector<std::thread> callers;
    for (unsigned i = 0; i < stalled; ++i)
        callers.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", host.port);
            client.set_read_timeout(120, 0);
            client.set_default_headers({{"X-Quillmar-Token", TOKEN}});
            auto res = client.Post("/invoke", R"({"window":"main","command":"get_remote_search_endpoints"})",
                                   "application/json");
            answers[i] = res ? res->body : "no answer";
        });

    // Every fetch waits on the service at the same time.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Waits up to 60 s until every stalled fetch holds a connection at the service at the same
    // time.
    while (service.open() < static_cast<int>(stalled) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(service.open(), static_cast<int>(stalled))
        << "fetches waiting at once; at most " << service.most_open() << " ever were, with " << workers
        << " runtime workers";

    // Commands that run on the workers still answer meanwhile.
    const auto coverage = OrderedJson::parse(host.invoke("get_alert_coverage"), nullptr, false);
    EXPECT_TRUE(coverage.is_object() && coverage.value("ok", false)) << coverage.dump();
    const auto items = OrderedJson::parse(host.invoke("get_all_toolbox_items"), nullptr, false);
    // The toolbox list answers with its full 44 items while every fetch is still stalled.
    EXPECT_TRUE(items.is_object() && items.value("value", OrderedJson()).size() == 44u) << items.dump().substr(0, 300);

    // Once the service hangs up, every call answers the built-in list.
    service.release();
    for (auto& caller : callers) caller.join();
    for (const auto& answer : answers) {
        const auto reply = OrderedJson::parse(answer, nullptr, false);
        ASSERT_TRUE(reply.is_object() && reply.value("ok", false)) << answer.substr(0, 300);
        EXPECT_EQ(keys_of(reply["value"]).front(), "metadata") << answer.substr(0, 300);
        // The built-in list has 9 endpoints, unlike the two in a live list served by the fake.
        EXPECT_EQ(reply["value"]["endpoints"].size(), 9u);
    }
}

}  // namespace

/*
 * Builds the store's command bodies and registers them with a dispatcher. Each body holds its own
 * copy of StoreDeps, taken after with_defaults has filled the members left empty. The settings
 * commands do their work on the calling thread and answer at once. The evidence commands wrap
 * their operation with evidence_work, which gets the machine id and data folder first. They then
 * run it through run_evidence_task on the blocking pool. The answers carry fixed sentences, while
 * error details go only to the log.
 */
#include "store/commands.hpp"

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "platform/shell.hpp"
#include "store/export.hpp"
#include "store/files.hpp"
#include "store/machine.hpp"
#include "store/settings.hpp"
#include "store/verify.hpp"

namespace quillmar::store {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::store::commands";

constexpr std::string_view EVIDENCE_SENTENCE = "Could not update your flagged events.";
constexpr std::string_view NO_DOWNLOADS_SENTENCE = "Could not find your Downloads folder.";
constexpr std::string_view WRONG_WORD_SENTENCE = "Nothing was deleted. Type the confirmation word exactly.";
constexpr std::string_view NOT_DELETED_SENTENCE = "Could not delete your data.";
constexpr std::string_view READ_SETTINGS_SENTENCE = "Could not read your settings.";
constexpr std::string_view SAVE_SETTINGS_SENTENCE = "Could not save your settings.";
constexpr std::string_view CONFIRMATION_WORD = "DELETE";

using handlers::CommandError;
using handlers::ErrorKind;
using handlers::Reply;

// Turns a command error into the reply's error form through the dispatcher's conversion. The
// second overload builds that error from a kind and a fixed sentence.
Reply rejection(const CommandError& error) { return std::unexpected(handlers::command_error_to_invoke_error(error)); }
Reply rejection(ErrorKind kind, std::string_view sentence) { return rejection(CommandError{kind, std::string(sentence)}); }

using EvidenceWork = std::function<std::expected<handlers::Value, CommandError>()>;
// What an evidence command does with its work's value on the worker, once the work has ended.
using EvidenceFinish = std::function<Reply(handlers::Value)>;

// Runs an evidence command's work on the blocking pool and answers through
// `respond` when it ends, without holding a worker meanwhile; a body that ended
// without a result becomes the storage error.
void run_evidence_task(EvidenceWork work, handlers::Respond respond, EvidenceFinish finish = {}) {
    runtime::spawn_blocking_then(
        std::move(work), [respond = std::move(respond), finish = std::move(finish)](
                             runtime::BlockingResult<std::expected<handlers::Value, CommandError>> joined) {
            // An error here means the blocking work ended without giving a value. Its text is
            // logged, and the answer is the generic evidence sentence.
            if (!joined) {
                QM_ERROR("evidence task failed: {}", joined.error().text);
                return respond(rejection(ErrorKind::Storage, EVIDENCE_SENTENCE));
            }
            // When the work itself failed, its own CommandError is passed on unchanged.
            if (!*joined) return respond(rejection(joined->error()));
            // Given a finish, the value goes through it on the worker, which export uses to reveal
            // and summarise its files. Without a finish, the value is the answer.
            respond(finish ? finish(std::move(**joined)) : Reply(std::move(**joined)));
        });
}

// The work of every evidence command: identity, data folder, operation.
template <class Op>
EvidenceWork evidence_work(const StoreDeps& deps, std::string_view name, Op op) {
    // `name` is captured as a view. This holds only because every caller passes a string literal.
    return [deps, name, op = std::move(op)]() -> std::expected<handlers::Value, CommandError> {
        auto machine_id = deps.machine_id();
        // Without a machine id, no operation runs, and the failure is logged as "machine id
        // failed".
        if (!machine_id) return std::unexpected(store_failure("machine id", machine_id.error()));
        std::filesystem::path folder = deps.data_folder();
        auto result = op(folder, *machine_id);
        if (!result) {
            // Operations whose error type is already CommandError keep that error. Any other error
            // is logged under the command name and becomes the storage error.
            if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>, CommandError>) {
                return std::unexpected(result.error());
            } else {
                return std::unexpected(store_failure(name, result.error()));
            }
        }
        return handlers::Value(std::move(*result));
    };
}

// The verification report as an answer: "ok", "entries", "head_hash", "broken"
// and, inside "broken", "line", "reason", in that order (the export document
// holds the same report with its keys in byte order).
handlers::Value report_answer(const VerificationReport& report) {
    handlers::Value out = handlers::Value::object();
    out["ok"] = report.ok;
    out["entries"] = report.entries;
    out["head_hash"] = report.head_hash;
    if (report.broken) {
        handlers::Value broken = handlers::Value::object();
        broken["line"] = report.broken->line;
        broken["reason"] = report.broken->reason;
        out["broken"] = std::move(broken);
    } else {
        // A report with no break still carries "broken" set to null, so the answer always has all
        // four keys.
        out["broken"] = nullptr;
    }
    return out;
}

// A body that answers when it returns, in the form every store command has.
handlers::DeferredCommandFn at_once(handlers::CommandFn body) {
    // The body runs on the caller's thread, and its reply goes straight to respond.
    return [body = std::move(body)](const handlers::Call& call, handlers::Respond respond) { respond(body(call)); };
}

handlers::Value summary_to_json(const ExportSummary& summary) {
    handlers::Value out = handlers::Value::object();
    // The paths go in as their native strings. The export checks that both are UTF-8 before this
    // is called.
    out["json"] = summary.json.native();
    out["csv"] = summary.csv.native();
    out["events"] = summary.events;
    out["verification"] = report_answer(summary.verification);
    return out;
}

std::optional<std::filesystem::path> known(const platform::GUID& folder) {
    std::u16string path;
    // Any result other than S_OK counts as no such folder, and the caller gets nothing.
    if (platform::sh_get_known_folder_path(folder, 0, nullptr, &path) != platform::S_OK) return std::nullopt;
    return std::filesystem::path(text::utf16_to_utf8(path));
}

}  // namespace

CommandError store_failure(std::string_view what, const Error& error) {
    QM_ERROR("{} failed: {:#}", what, error);
    return CommandError{ErrorKind::Storage, std::string(EVIDENCE_SENTENCE)};
}

// Only members left empty get defaults, so a caller can supply some and keep the rest. `events` is
// never filled here.
StoreDeps with_defaults(StoreDeps deps) {
    if (!deps.downloads_folder) deps.downloads_folder = [] { return known(platform::FOLDERID_Downloads); };
    if (!deps.documents_folder) deps.documents_folder = [] { return known(platform::FOLDERID_Documents); };
    if (!deps.reveal) deps.reveal = reveal_in_file_manager;
    if (!deps.now) deps.now = system_now;
    if (!deps.machine_id) deps.machine_id = [] { return current_machine_id(); };
    if (!deps.data_folder) deps.data_folder = [] { return std::filesystem::path(data_folder()); };
    if (!deps.erase_list) deps.erase_list = [] { return erase_list(); };
    return deps;
}

std::vector<std::pair<std::string_view, handlers::DeferredCommandFn>> store_commands(StoreDeps given) {
    // The filled deps are copied into every command body, so all eight commands use the same
    // sources.
    const StoreDeps deps = with_defaults(std::move(given));
    std::vector<std::pair<std::string_view, handlers::DeferredCommandFn>> commands;
    using handlers::Call;
    using handlers::Respond;

    commands.emplace_back("read_settings", at_once([deps](const Call&) -> Reply {
        auto text = read_settings_text(deps.data_folder());
        if (!text) {
            QM_ERROR("read_settings failed: {:#}", text.error());
            return rejection(ErrorKind::Storage, READ_SETTINGS_SENTENCE);
        }
        // When there is no settings text, the answer is null; otherwise the text itself is the
        // answer.
        return *text ? Json(std::move(**text)) : Json(nullptr);
    }));

    commands.emplace_back("write_settings", at_once([deps](const Call& call) -> Reply {
        auto contents = handlers::arg_string(call, "contents");
        // When the argument cannot be read, its error is the answer, and nothing is saved.
        if (!contents) return std::unexpected(contents.error());
        // The current time from deps.now is passed to the save with the folder and text.
        auto saved = save_settings_text(deps.data_folder(), *contents, deps.now());
        if (!saved) {
            QM_ERROR("write_settings failed: {:#}", saved.error());
            return rejection(ErrorKind::Storage, SAVE_SETTINGS_SENTENCE);
        }
        return Json(nullptr);
    }));

    commands.emplace_back("read_flagged", [deps](const Call&, Respond respond) {
        run_evidence_task(evidence_work(deps, "read_flagged",
                                        [](const auto& folder, const std::string& id) -> Result<Json> {
                                            auto events = load_flagged_events(folder, id);
                                            if (!events) return std::unexpected(events.error());
                                            return Json(std::move(*events));
                                        }),
                          std::move(respond));
    });

    commands.emplace_back("flag_event", [deps](const Call& call, Respond respond) {
        auto id = handlers::arg_string(call, "id");
        // Argument errors are answered before any blocking work starts.
        if (!id) return respond(std::unexpected(id.error()));
        run_evidence_task(
            evidence_work(deps, "flag_event", [deps, id = *id](const auto& folder, const std::string& machine) {
                // flag_event receives the clock itself and the event lookup. unflag_event, by
                // contrast, reads the time once and passes that value.
                return flag_event_by_id(folder, machine, deps.events, id, deps.now);
            }),
            std::move(respond));
    });

    commands.emplace_back("unflag_event", [deps](const Call& call, Respond respond) {
        auto id = handlers::arg_string(call, "id");
        if (!id) return respond(std::unexpected(id.error()));
        run_evidence_task(
            evidence_work(deps, "unflag_event", [deps, id = *id](const auto& folder, const std::string& machine) {
                return append_unflag(folder, machine, id, deps.now());
            }),
            std::move(respond));
    });

    commands.emplace_back("verify_evidence", [deps](const Call&, Respond respond) {
        run_evidence_task(
            evidence_work(deps, "verify_evidence",
                          [](const auto& folder, const std::string& machine) -> Result<handlers::Value> {
                              auto report = verify_evidence_file(folder, machine);
                              if (!report) return std::unexpected(report.error());
                              return report_answer(*report);
                          }),
            std::move(respond));
    });

    commands.emplace_back("export_evidence", [deps](const Call&, Respond respond) {
        // Downloads is tried first, then Documents. With neither, the command answers at once and
        // no work starts.
        auto target = deps.downloads_folder();
        if (!target) target = deps.documents_folder();
        if (!target) return respond(rejection(ErrorKind::Storage, NO_DOWNLOADS_SENTENCE));
        // Written by the blocking work, read by the finish after it.
        auto summary = std::make_shared<ExportSummary>();
        auto work = evidence_work(
            deps, "export_evidence", [deps, target = *target, summary](const auto& folder, const std::string& machine) {
                auto written = export_evidence_files(folder, machine, target, deps.now());
                // The work's value is just true, and the real result travels in the shared
                // summary. The finish reads that summary only after the work has succeeded,
                // because run_evidence_task calls the finish only when a value exists.
                if (!written) return Result<bool>(std::unexpected(written.error()));
                *summary = std::move(*written);
                return Result<bool>(true);
            });
        run_evidence_task(std::move(work), std::move(respond), [deps, summary](handlers::Value) -> Reply {
            std::error_code ec;
            // The absolute path is revealed when one can be made; otherwise the path is revealed
            // as written. A failed reveal is only a warning, and the export still answers.
            auto shown = std::filesystem::absolute(summary->json, ec);
            if (auto revealed = deps.reveal(ec ? summary->json : shown); !revealed) {
                QM_WARN("Could not show the export in Explorer: {}", revealed.error());
            }
            // The answer carries the paths as JSON strings, which must be UTF-8.
            if (!is_utf8(summary->json.native()) || !is_utf8(summary->csv.native())) {
                // This error answer is a bare JSON string rather than a command error sentence.
                return std::unexpected(Json("path contains invalid UTF-8 characters"));
            }
            return summary_to_json(*summary);
        });
    });

    commands.emplace_back("delete_my_data", [deps](const Call& call, Respond respond) {
        auto confirm = handlers::arg_string(call, "confirm");
        if (!confirm) return respond(std::unexpected(confirm.error()));
        // The comparison is exact, so "delete" or a word with extra spaces is refused and nothing
        // is erased.
        if (*confirm != CONFIRMATION_WORD) return respond(rejection(ErrorKind::Storage, WRONG_WORD_SENTENCE));
        // The erase list is read inside the blocking work, so it names the folders as they are
        // when the erase runs.
        runtime::spawn_blocking_then(
            [deps] { return erase_my_data(deps.erase_list()); },
            [respond = std::move(respond)](runtime::BlockingResult<std::vector<EraseOutcome>> joined) {
                if (!joined) {
                    QM_ERROR("delete_my_data failed to run: {}", joined.error().text);
                    return respond(rejection(ErrorKind::Storage, NOT_DELETED_SENTENCE));
                }
                // Every folder's outcome is reported, so even when some folders fail, the answer
                // is still the outcome list and not an error.
                respond(erase_outcomes_to_json(*joined));
            });
    });

    return commands;
}

Status register_store_commands(handlers::Dispatcher& dispatcher, StoreDeps deps) {
    // Registration stops at the first name the dispatcher refuses. The names registered before it
    // stay registered.
    for (auto& [name, body] : store_commands(std::move(deps))) {
        if (auto registered = dispatcher.register_deferred(name, std::move(body)); !registered) return registered;
    }
    return {};
}

}  // namespace quillmar::store

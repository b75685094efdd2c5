/*
 * Reads every registered scheduled task through the Task Scheduler COM API into rows.
 * read_scheduled_tasks opens COM for the call, connects to the service and walks the folder tree
 * depth first from the root. It takes each folder's tasks, hidden ones included, before its
 * subfolders. A subfolder that cannot be listed or walked is counted in skipped and the walk goes
 * on; only a failure at the service or the root fails the read. Each task field is read on its
 * own, so a failing getter leaves only that field at its default.
 */
#include "read/inventory/tasks.hpp"

#include <fmt/format.h>

#include "platform/messages.hpp"
#include "platform/tasks.hpp"
#include "read/inventory/text.hpp"

namespace quillmar::read::inventory {
namespace {

using namespace quillmar::platform;

// Gives back this thread's COM initialisation on every way out, and only when
// the read's own CoInitializeEx succeeded.
class ComScope {
public:
    // CoInitializeEx reports an already initialised thread with a success code that still needs
    // its CoUninitialize, and a thread set to another apartment with a failure that must not be
    // undone; initialised_ records which case applies.
    ComScope() : initialised_(!failed(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComScope() {
        if (initialised_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised_;
};

Error platform_error(HRESULT hr) { return Error(hresult_text(hr)); }

// Any state outside the four named ones, such as TASK_STATE_UNKNOWN, reads "Unknown".
std::string state_text(TASK_STATE state) {
    switch (state) {
        case TASK_STATE_DISABLED: return "Disabled";
        case TASK_STATE_QUEUED: return "Queued";
        case TASK_STATE_READY: return "Ready";
        case TASK_STATE_RUNNING: return "Running";
        default: return "Unknown";
    }
}

ScheduledTaskRow task_row(IRegisteredTask& task, const TimeZone& zone) {
    ScheduledTaskRow row;
    std::u16string text;
    if (!failed(task.get_Name(&text))) row.name = utf16_to_utf8(text);
    // Cleared between getters so path never starts from the name's text.
    text.clear();
    if (!failed(task.get_Path(&text))) row.path = utf16_to_utf8(text);
    TASK_STATE state = TASK_STATE_UNKNOWN;
    if (!failed(task.get_State(&state))) row.state = state_text(state);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (!failed(task.get_Enabled(&enabled))) row.enabled = enabled != VARIANT_FALSE ? "Enabled" : "Disabled";

    ComPtr<ITaskDefinition> definition;
    ComPtr<ITaskSettings> settings;
    VARIANT_BOOL hidden = VARIANT_FALSE;
    // The hidden flag lives in the definition's settings. All three calls must succeed and return
    // objects; otherwise hidden keeps its default.
    if (!failed(task.get_Definition(definition.put())) && definition &&
        !failed(definition->get_Settings(settings.put())) && settings && !failed(settings->get_Hidden(&hidden))) {
        row.hidden = hidden != VARIANT_FALSE ? "Hidden" : "Visible";
    }

    DATE date = 0;
    if (!failed(task.get_LastRunTime(&date))) row.last_run_time = ole_date_to_rfc3339(zone, date);
    date = 0;
    if (!failed(task.get_NextRunTime(&date))) row.next_run_time = ole_date_to_rfc3339(zone, date);
    LONG result = 0;
    // A failed read is treated as code 0 and so is reported as "Success".
    if (failed(task.get_LastTaskResult(&result))) result = 0;
    row.last_task_result = task_result_text(static_cast<std::uint32_t>(result));
    return row;
}

Status collect_folder_tasks(ITaskFolder& folder, std::vector<ScheduledTaskRow>& rows, const TimeZone& zone) {
    ComPtr<IRegisteredTaskCollection> tasks;
    // TASK_ENUM_HIDDEN lists hidden tasks as well.
    HRESULT hr = folder.GetTasks(TASK_ENUM_HIDDEN, tasks.put());
    if (failed(hr)) return std::unexpected(platform_error(hr));
    if (!tasks) return std::unexpected(platform_error(E_POINTER));
    LONG count = 0;
    if (failed(tasks->get_Count(&count))) count = 0;
    // Task Scheduler collections are indexed from 1, so items run from 1 to count. A task that
    // cannot be fetched is left out without being counted as skipped.
    for (LONG index = 1; index <= count; ++index) {
        ComPtr<IRegisteredTask> task;
        if (failed(tasks->get_Item(variant_i4(index), task.put())) || !task) continue;
        rows.push_back(task_row(*task.get(), zone));
    }
    return {};
}

// Each direct subfolder, or the failure met while fetching it.
using SubfolderEntry = std::expected<ComPtr<ITaskFolder>, HRESULT>;

// A failing item is kept as an entry instead of ending the listing, so the walker can count each
// one.
Result<std::vector<SubfolderEntry>> list_task_subfolders(ITaskFolder& folder) {
    ComPtr<ITaskFolderCollection> folders;
    HRESULT hr = folder.GetFolders(0, folders.put());
    if (failed(hr)) return std::unexpected(platform_error(hr));
    if (!folders) return std::unexpected(platform_error(E_POINTER));
    LONG count = 0;
    if (failed(folders->get_Count(&count))) count = 0;
    std::vector<SubfolderEntry> entries;
    for (LONG index = 1; index <= count; ++index) {
        ComPtr<ITaskFolder> sub;
        hr = folders->get_Item(variant_i4(index), sub.put());
        if (failed(hr)) {
            entries.emplace_back(std::unexpect, hr);
        } else if (!sub) {
            entries.emplace_back(std::unexpect, E_POINTER);
        } else {
            entries.emplace_back(std::move(sub));
        }
    }
    return entries;
}

Status walk_task_folder(ITaskFolder& folder, ScheduledTasks& out, const TimeZone& zone) {
    // A failure here or while listing subfolders fails this folder, and the caller counts it once
    // in skipped. Tasks added before a listing failure stay in the rows.
    if (auto collected = collect_folder_tasks(folder, out.rows, zone); !collected) return collected;
    auto subfolders = list_task_subfolders(folder);
    if (!subfolders) return std::unexpected(subfolders.error());
    for (auto& entry : *subfolders) {
        if (!entry) {
            ++out.skipped;
            continue;
        }
        if (!walk_task_folder(*entry->get(), out, zone)) ++out.skipped;
        // Each subfolder is released once walked, so only the folders on the current path stay
        // referenced; recursion depth follows folder nesting.
        entry->reset();
    }
    return {};
}

}  // namespace

// 0 and 0x41300 to 0x41308 have names. Any other code is shown in upper-case hex without padding,
// so 0x80070002 becomes "Error (0x80070002)" and 1 becomes "Error (0x1)".
std::string task_result_text(std::uint32_t code) {
    switch (code) {
        case 0: return "Success";
        case 0x41300: return "Ready to run";
        case 0x41301: return "Running";
        case 0x41302: return "Disabled";
        case 0x41303: return "Not run yet";
        case 0x41304: return "No more runs";
        case 0x41305: return "Not scheduled";
        case 0x41306: return "Ended by the user";
        case 0x41307: return "No valid triggers";
        case 0x41308: return "Event trigger";
        default: return fmt::format("Error (0x{:X})", code);
    }
}

Result<ScheduledTasks> read_scheduled_tasks(const TimeZone& zone) {
    // Declared first so it is destroyed last, after every COM pointer below has been released.
    ComScope com;
    ComPtr<ITaskService> service;
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  reinterpret_cast<void**>(service.put()));
    if (failed(hr) || !service) {
        // When creation succeeds but gives no object, the message carries the text of S_OK.
        return fail(fmt::format("Failed to create TaskScheduler instance: {}", hresult_text(failed(hr) ? hr : S_OK)));
    }
    // Empty VARIANTs connect to the local machine as the current user.
    hr = service->Connect(VARIANT{}, VARIANT{}, VARIANT{}, VARIANT{});
    if (failed(hr)) return fail(fmt::format("Failed to connect to Task Scheduler: {}", hresult_text(hr)));
    ComPtr<ITaskFolder> root;
    hr = service->GetFolder(u"\\", root.put());
    if (failed(hr) || !root) {
        return fail(fmt::format("Failed to get root folder: {}", hresult_text(failed(hr) ? hr : E_POINTER)));
    }
    ScheduledTasks out;
    if (auto walked = walk_task_folder(*root.get(), out, zone); !walked) return std::unexpected(walked.error());
    return out;
}

RowPairs row_pairs(const ScheduledTaskRow& row) {
    // Unset times become JSON null; path, listed first, is the row's identity in the table list.
    auto time = [](const std::optional<std::string>& t) { return t ? nlohmann::json(*t) : nlohmann::json(nullptr); };
    return {
        {"path", row.path},
        {"name", row.name},
        {"state", row.state},
        {"last_run_time", time(row.last_run_time)},
        {"next_run_time", time(row.next_run_time)},
        {"enabled", row.enabled},
        {"hidden", row.hidden},
        {"last_task_result", row.last_task_result},
    };
}

}  // namespace quillmar::read::inventory

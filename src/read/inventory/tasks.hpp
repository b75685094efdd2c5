#pragma once
// Scheduled tasks: every registered task in every folder of the Task Scheduler,
// hidden ones included.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "read/inventory/local_time.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {

struct ScheduledTaskRow {
    std::string path;
    std::string name;
    std::string state = "Unknown";
    std::optional<std::string> last_run_time;
    std::optional<std::string> next_run_time;
    std::string enabled = "Disabled";
    std::string hidden = "Visible";
    std::string last_task_result = "Success";
};

struct ScheduledTasks {
    std::vector<ScheduledTaskRow> rows;
    std::uint32_t skipped = 0;  // task folders that could not be read
};

// The tasks in walk order (a folder's tasks, then each subfolder's tree).
Result<ScheduledTasks> read_scheduled_tasks(const TimeZone& zone);

// "Success", "Not run yet", ... or "Error (0x{:X})".
std::string task_result_text(std::uint32_t code);

RowPairs row_pairs(const ScheduledTaskRow& row);

}  // namespace quillmar::read::inventory

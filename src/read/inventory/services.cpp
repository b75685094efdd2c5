/*
 * Lists every Win32 service known to the Service Control Manager and turns each into a ServiceRow.
 * read_services opens the manager and calls EnumServicesStatusExW in a loop over one
 * 8-byte-aligned buffer, handing each batch to take_entries, which appends a row and the service's
 * UTF-16 name at the same index. Once the enumeration ends, read_configuration reopens each
 * service by that name to fill its start type, account and binary path. A service that cannot be
 * opened or queried keeps those fields empty. row_pairs flattens a row into named columns.
 */
#include "read/inventory/services.hpp"

#include <cstring>

#include <fmt/format.h>

#include "logger.hpp"
#include "platform/services.hpp"
#include "read/inventory/text.hpp"
#include "platform/messages.hpp"

namespace quillmar::read::inventory {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::inventory::services";

using namespace quillmar::platform;

// The buffer is 64 KiB at first and is replaced by one of `needed` bytes when a call reports that
// it needs more.
constexpr DWORD INITIAL_BUFFER_BYTES = 65'536;
// A call that reports more data but neither moves the resume position on with
// some entries nor asks for a bigger buffer makes no progress; after this many
// such calls in a row the enumeration gives up instead of spinning.
constexpr int MAX_CALLS_WITHOUT_PROGRESS = 3;

// A buffer of whole 8-byte words, so the platform's structures are aligned.
class AlignedBuffer {
public:
    // Rounds up to whole words, so size() can exceed the request. For example, 10 bytes gives 2
    // words and a size() of 16.
    explicit AlignedBuffer(std::size_t bytes) : words_((bytes + 7) / 8) {}
    std::uint8_t* data() noexcept { return reinterpret_cast<std::uint8_t*>(words_.data()); }
    DWORD size() const noexcept { return static_cast<DWORD>(words_.size() * 8); }

private:
    std::vector<std::uint64_t> words_;
};

// A null pointer yields an empty string rather than a failure.
std::string text_of(const char16_t* p) { return p == nullptr ? std::string() : utf16_to_utf8(std::u16string_view(p)); }

// The service's own name is kept as Windows gave it: its text form may have
// replaced an unpaired surrogate, and would then open no service.
void take_entries(AlignedBuffer& buffer, DWORD count, std::vector<ServiceRow>& rows,
                  std::vector<std::u16string>& raw_names) {
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        ServiceRow row;
        row.name = text_of(entries[i].lpServiceName);
        // One raw name is pushed per row, so raw_names[i] always belongs to rows[i], as the
        // configuration pass relies on.
        raw_names.emplace_back(entries[i].lpServiceName == nullptr ? u"" : entries[i].lpServiceName);
        row.display_name = text_of(entries[i].lpDisplayName);
        // The raw state number is stored as it is, without mapping it to a name.
        row.status_code = static_cast<std::int32_t>(entries[i].ServiceStatusProcess.dwCurrentState);
        row.process_id = entries[i].ServiceStatusProcess.dwProcessId;
        rows.push_back(std::move(row));
    }
}

void read_configuration(SC_HANDLE manager, const std::u16string& name, ServiceRow& row) {
    UniqueScHandle service(OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG));
    if (!service) return;
    DWORD needed = 0;
    (void)QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    // The first query only learns the size. A size of 0 leaves start_type, account and binary_path
    // unset.
    if (needed == 0) return;
    AlignedBuffer buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    // If the second query fails, all three optional fields stay empty for this row.
    if (!QueryServiceConfigW(service.get(), config, buffer.size(), &needed)) return;
    row.start_type = static_cast<std::int32_t>(config->dwStartType);
    // A null pointer leaves the optional empty, which is not the same as an empty string.
    if (config->lpServiceStartName != nullptr) row.account = text_of(config->lpServiceStartName);
    if (config->lpBinaryPathName != nullptr) row.binary_path = text_of(config->lpBinaryPathName);
}

}  // namespace

Result<std::vector<ServiceRow>> read_services() {
    // Only connect and enumerate rights are requested. Configuration is read later with a separate
    // per-service handle.
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) return fail(fmt::format("Failed to open SC Manager: {}", win32_error_text(GetLastError())));

    std::vector<ServiceRow> rows;
    std::vector<std::u16string> raw_names;
    AlignedBuffer buffer(INITIAL_BUFFER_BYTES);
    DWORD resume = 0;
    int without_progress = 0;
    for (;;) {
        DWORD needed = 0;
        DWORD returned = 0;
        // Saved so that a call can be judged to have moved the resume position on.
        const DWORD resume_before = resume;
        BOOL ok = EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                        buffer.data(), buffer.size(), &needed, &returned, &resume, nullptr);
        // Success means this batch is the last one: its entries are taken and the loop ends.
        if (ok) {
            take_entries(buffer, returned, rows, raw_names);
            break;
        }
        // With ERROR_MORE_DATA the returned entries are still valid. Any other error fails the
        // whole read and drops the rows gathered so far.
        if (GetLastError() != ERROR_MORE_DATA) return fail("Failed to enumerate services");
        take_entries(buffer, returned, rows, raw_names);
        // take_entries has already copied the strings out, so replacing the buffer here loses
        // nothing.
        bool grows = buffer.size() < needed;
        if (grows) buffer = AlignedBuffer(needed);
        bool moved_on = returned > 0 && resume != resume_before;
        // Progress resets the counter. Three calls in a row that return no entries, leave the
        // resume position unchanged and need no bigger buffer end the read with a failure.
        without_progress = (moved_on || grows) ? 0 : without_progress + 1;
        if (without_progress >= MAX_CALLS_WITHOUT_PROGRESS) return fail("Failed to enumerate services");
    }

    // One OpenServiceW per service, each using the name exactly as Windows returned it.
    for (std::size_t i = 0; i < rows.size(); ++i) read_configuration(manager.get(), raw_names[i], rows[i]);
    manager.reset();
    QM_INFO("Collected {} services", rows.size());
    return rows;
}

// A missing start type becomes JSON null, while missing account and path become empty strings.
RowPairs row_pairs(const ServiceRow& row) {
    return {
        {"name", row.name},
        {"display_name", row.display_name},
        {"status_code", row.status_code},
        {"process_id", row.process_id},
        {"start_type", row.start_type ? nlohmann::json(*row.start_type) : nlohmann::json(nullptr)},
        {"account", row.account.value_or(std::string())},
        {"binary_path", row.binary_path.value_or(std::string())},
    };
}

}  // namespace quillmar::read::inventory

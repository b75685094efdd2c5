/*
 * Simulates the Service Control Manager calls over the world's service list, handing out numeric
 * handles kept in a mutex-guarded table. A caller opens a manager with OpenSCManagerW, then either
 * enumerates with EnumServicesStatusExW or opens a service with OpenServiceW and reads it with
 * QueryServiceConfigW, closing each handle with CloseServiceHandle. Each handle records whether it
 * is a manager, the access asked for and, for a service, the Service it names, and later calls
 * check these before doing any work. Output buffers are filled with fixed records from the front
 * and strings packed downward from the end. Most calls consult a named fault point after their own
 * argument checks.
 */
#include <cstring>

#include "platform/sim/apis.hpp"
#include "platform/sim/text.hpp"

namespace quillmar::platform::sim {

namespace {

// Bytes a string takes with its NUL: "abc" takes (3 + 1) * 2 = 8.
std::size_t text_bytes(std::u16string_view s) { return (s.size() + 1) * sizeof(char16_t); }

// Copies `s` with its NUL below `*tail` (strings fill the buffer from its end).
char16_t* put_text(std::uint8_t* base, std::size_t& tail, std::u16string_view s) {
    // Moves `tail` down first, so each text ends where the previous one began; the caller must
    // already know the text fits above the fixed records. An empty string still gets its NUL.
    tail -= text_bytes(s);
    auto* dst = reinterpret_cast<char16_t*>(base + tail);
    if (!s.empty()) std::memcpy(dst, s.data(), s.size() * sizeof(char16_t));
    dst[s.size()] = 0;
    return dst;
}

// A service passes when its type shares a bit with `type` and its state is covered: stopped
// services need SERVICE_INACTIVE, every other state needs SERVICE_ACTIVE. When `group` is not
// null, the load order group must also equal it, ignoring case.
bool matches(const Service& s, DWORD type, DWORD state, const char16_t* group) {
    if ((s.type & type) == 0) return false;
    const bool stopped = s.state == SERVICE_STOPPED;
    if (stopped && (state & SERVICE_INACTIVE) == 0) return false;
    if (!stopped && (state & SERVICE_ACTIVE) == 0) return false;
    if (group != nullptr && !iequals(s.load_order_group, group)) return false;
    return true;
}

// Size of one enumeration record: the fixed struct plus both names with their NULs.
// EnumServicesStatusExW uses it both to test fit and to sum what is left.
std::size_t entry_bytes(const Service& s) {
    return sizeof(ENUM_SERVICE_STATUS_PROCESSW) + text_bytes(s.name) + text_bytes(s.display_name);
}

// Exact size QueryServiceConfigW fills: the fixed struct plus each string it writes. An absent
// binary path or account adds nothing.
std::size_t config_bytes(const Service& s) {
    std::size_t n = sizeof(QUERY_SERVICE_CONFIGW);
    if (s.binary_path) n += text_bytes(*s.binary_path);
    n += text_bytes(s.load_order_group);
    for (const auto& d : s.dependencies) n += text_bytes(d);
    // The empty string that ends the dependency list, so a service with no dependencies still adds
    // 2 bytes.
    n += sizeof(char16_t);
    if (s.account) n += text_bytes(*s.account);
    n += text_bytes(s.display_name);
    return n;
}

}  // namespace

// faults_of reads world_ after it has been moved in, so faults_ must be initialized after world_.
SimServices::SimServices(WorldResult world)
    : world_(std::move(world)), faults_(faults_of(world_)) {}

SC_HANDLE SimServices::OpenSCManagerW(const char16_t* machine_name, const char16_t* database_name,
                                      DWORD desired_access) {
    // Only the local machine is served; any non-empty machine name fails as if the server could
    // not be reached.
    if (machine_name != nullptr && machine_name[0] != 0) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    // A null database name is accepted; any name other than ServicesActive, ignoring case, is
    // rejected.
    if (database_name != nullptr && !iequals(database_name, u"ServicesActive")) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // No manager opens without a services list, so a valid manager handle implies the list exists;
    // the later calls read it without checking.
    if (!world_ || !(*world_)->services) {
        SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    if (const Fault* f = faults_.fire("OpenSCManagerW")) {
        SetLastError(f->error);
        return nullptr;
    }
    // Handles are successive values of next_, 4 apart, and next_ only grows, so a closed handle's
    // value is not handed out again. open_ counts the handles still open.
    std::lock_guard lock(mutex_);
    const auto h = next_;
    next_ += 4;
    handles_.emplace(h, Open{true, desired_access, nullptr});
    ++open_;
    return reinterpret_cast<SC_HANDLE>(h);
}

BOOL SimServices::EnumServicesStatusExW(SC_HANDLE manager, DWORD info_level, DWORD service_type,
                                        DWORD service_state, std::uint8_t* services, DWORD cb_buf_size,
                                        DWORD* bytes_needed, DWORD* services_returned, DWORD* resume_handle,
                                        const char16_t* group_name) {
    {
        // The lock covers only the handle lookup and is released before the world is read.
        std::lock_guard lock(mutex_);
        auto it = handles_.find(reinterpret_cast<std::uintptr_t>(manager));
        if (it == handles_.end() || !it->second.manager) return fail_with(ERROR_INVALID_HANDLE);
        // Enumeration needs SC_MANAGER_ENUMERATE_SERVICE in the access given when the manager was
        // opened.
        if ((it->second.access & SC_MANAGER_ENUMERATE_SERVICE) == 0) return fail_with(ERROR_ACCESS_DENIED);
    }
    if (info_level != SC_ENUM_PROCESS_INFO) return fail_with(ERROR_INVALID_LEVEL);
    if (bytes_needed == nullptr || services_returned == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
    if (services == nullptr && cb_buf_size != 0) return fail_with(ERROR_INVALID_PARAMETER);
    // `service_state` must name active, inactive or both and nothing else; `service_type` must set
    // at least one of its low nine bits.
    if ((service_state & SERVICE_STATE_ALL) == 0 || (service_state & ~SERVICE_STATE_ALL) != 0 ||
        (service_type & 0x1FF) == 0)
        return fail_with(ERROR_INVALID_PARAMETER);
    *bytes_needed = 0;
    *services_returned = 0;
    // The outputs are zeroed before the fault point, so a scripted failure reports no services and
    // no size.
    if (const Fault* f = faults_.fire("EnumServicesStatusExW")) return fail_with(f->error);

    const auto& all = *(*world_)->services;
    const std::uint32_t limit = (*world_)->services_page_limit;
    // The resume handle is an index into the whole list, matching or not, so a later call starts
    // at the first service not yet written.
    std::size_t index = resume_handle != nullptr ? *resume_handle : 0;
    std::size_t head = 0;
    // Records grow up from `head` and names grow down from `tail`; a record fits while the two
    // don't cross. With cb_buf_size 7, tail starts at 6.
    std::size_t tail = cb_buf_size & ~std::size_t{1};  // texts stay 2-byte aligned
    DWORD written = 0;
    for (; index < all.size(); ++index) {
        const Service& s = all[index];
        if (!matches(s, service_type, service_state, group_name)) continue;
        // A services_page_limit of 0 means no limit; otherwise at most that many records per call,
        // even when more would fit.
        if (limit != 0 && written >= limit) break;
        const std::size_t need = entry_bytes(s);
        // Stops at the first match that doesn't fit, leaving `index` on it; smaller matches
        // further on are not packed in ahead of it.
        if (head + need > tail) break;
        ENUM_SERVICE_STATUS_PROCESSW entry{};
        entry.lpServiceName = put_text(services, tail, s.name);
        entry.lpDisplayName = put_text(services, tail, s.display_name);
        entry.ServiceStatusProcess = SERVICE_STATUS_PROCESS{s.type,  s.state, s.controls_accepted, s.exit_code, 0,
                                                            0,       0,       s.pid,               0};
        std::memcpy(services + head, &entry, sizeof entry);
        head += sizeof entry;
        ++written;
    }
    *services_returned = written;
    // `rest` sums every match still unwritten, not just the next: three remaining matches of 60
    // bytes each report 180.
    std::size_t rest = 0;
    for (std::size_t k = index; k < all.size(); ++k) {
        if (matches(all[k], service_type, service_state, group_name)) rest += entry_bytes(all[k]);
    }
    // Nothing left: the resume handle goes back to 0 and the call succeeds.
    if (rest == 0) {
        if (resume_handle != nullptr) *resume_handle = 0;
        return OK;
    }
    *bytes_needed = static_cast<DWORD>(rest);
    // Otherwise the resume handle points at the first unwritten service, and ERROR_MORE_DATA tells
    // the caller to call again.
    if (resume_handle != nullptr) *resume_handle = static_cast<DWORD>(index);
    return fail_with(ERROR_MORE_DATA);
}

SC_HANDLE SimServices::OpenServiceW(SC_HANDLE manager, const char16_t* service_name, DWORD desired_access) {
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(reinterpret_cast<std::uintptr_t>(manager));
        if (it == handles_.end() || !it->second.manager) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    if (service_name == nullptr || service_name[0] == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // This fault point is keyed by the name as the caller gave it.
    if (const Fault* f = faults_.fire("OpenServiceW", service_name)) {
        SetLastError(f->error);
        return nullptr;
    }
    // A match on the key name wins and stops the search. A display-name match is kept but is
    // replaced by any later one, so among display names the last one counts.
    const Service* found = nullptr;
    for (const auto& s : *(*world_)->services) {
        if (iequals(s.name, service_name) || iequals(s.display_name, service_name)) {
            found = &s;
            if (iequals(s.name, service_name)) break;
        }
    }
    if (found == nullptr) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // The handle keeps the found Service, which QueryServiceConfigW reads.
    std::lock_guard lock(mutex_);
    const auto h = next_;
    next_ += 4;
    handles_.emplace(h, Open{false, desired_access, found});
    ++open_;
    return reinterpret_cast<SC_HANDLE>(h);
}

BOOL SimServices::QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD cb_buf_size,
                                      DWORD* bytes_needed) {
    const Service* s = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(reinterpret_cast<std::uintptr_t>(service));
        // Only service handles are accepted; a manager handle fails as invalid.
        if (it == handles_.end() || it->second.manager) return fail_with(ERROR_INVALID_HANDLE);
        if ((it->second.access & SERVICE_QUERY_CONFIG) == 0) return fail_with(ERROR_ACCESS_DENIED);
        s = it->second.service;
    }
    if (bytes_needed == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
    // A scripted ERROR_INSUFFICIENT_BUFFER reports f->size when one is set, otherwise the true
    // size, so a test can steer the caller's retry size.
    if (const Fault* f = faults_.fire("QueryServiceConfigW", s->name)) {
        if (f->error == ERROR_INSUFFICIENT_BUFFER) *bytes_needed = f->size.value_or(static_cast<DWORD>(config_bytes(*s)));
        return fail_with(f->error);
    }
    const std::size_t need = config_bytes(*s);
    // A null buffer or a short one is a size query: the exact need comes back with
    // ERROR_INSUFFICIENT_BUFFER.
    if (config == nullptr || cb_buf_size < need) {
        *bytes_needed = static_cast<DWORD>(need);
        return fail_with(ERROR_INSUFFICIENT_BUFFER);
    }
    auto* base = reinterpret_cast<std::uint8_t*>(config);
    // Strings are packed downward from `need` in this order: display name, account, dependencies,
    // group, binary path. Because `need` is config_bytes, `tail` ends at exactly
    // sizeof(QUERY_SERVICE_CONFIGW), just above the fixed struct.
    std::size_t tail = need;
    QUERY_SERVICE_CONFIGW out{};
    out.dwServiceType = s->type;
    out.dwStartType = s->start_type;
    out.dwErrorControl = s->error_control;
    out.dwTagId = s->tag_id;
    out.lpDisplayName = put_text(base, tail, s->display_name);
    out.lpServiceStartName = s->account ? put_text(base, tail, *s->account) : nullptr;
    // Dependencies: a list of texts ending with an empty one.
    {
        // Each dependency with its NUL, plus the closing empty string: ["A", "B"] takes 4 + 4 + 2
        // = 10 bytes.
        std::size_t list = sizeof(char16_t);
        for (const auto& d : s->dependencies) list += text_bytes(d);
        tail -= list;
        auto* dst = reinterpret_cast<char16_t*>(base + tail);
        out.lpDependencies = dst;
        for (const auto& d : s->dependencies) {
            std::memcpy(dst, d.data(), d.size() * sizeof(char16_t));
            dst[d.size()] = 0;
            dst += d.size() + 1;
        }
        *dst = 0;
    }
    out.lpLoadOrderGroup = put_text(base, tail, s->load_order_group);
    out.lpBinaryPathName = s->binary_path ? put_text(base, tail, *s->binary_path) : nullptr;
    // The fixed struct is copied in last, once all its pointers are set.
    std::memcpy(base, &out, sizeof out);
    *bytes_needed = static_cast<DWORD>(need);
    return OK;
}

BOOL SimServices::CloseServiceHandle(SC_HANDLE handle) {
    std::lock_guard lock(mutex_);
    // An unknown or already closed handle is counted in bad_closes_ and leaves open_ unchanged.
    if (handles_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        ++bad_closes_;
        return fail_with(ERROR_INVALID_HANDLE);
    }
    --open_;
    return OK;
}

}  // namespace quillmar::platform::sim

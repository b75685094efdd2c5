/*
 * Simulates the registry read calls over the world's hive trees. A handle is either one of the
 * four predefined hive values, which resolve maps straight to a hive root, or a number issued by
 * RegOpenKeyExW that keys an OpenKey record (node plus canonical path) in keys_. Opening builds a
 * full backslash path, applies the 32-bit view rewrite, lets the fault table fire, and then walks
 * the hive. The enum and query calls read the resolved node, and RegCloseKey erases the record.
 */
#include <cstring>

#include "platform/sim/apis.hpp"
#include "platform/sim/text.hpp"

namespace quillmar::platform::sim {

namespace {

// Only these four predefined values are recognized; any other handle must come from RegOpenKeyExW.
std::optional<std::u16string_view> hive_name(HKEY key) {
    const auto v = reinterpret_cast<std::uintptr_t>(key);
    switch (v) {
        case 0x80000000u: return u"HKEY_CLASSES_ROOT";
        case 0x80000001u: return u"HKEY_CURRENT_USER";
        case 0x80000002u: return u"HKEY_LOCAL_MACHINE";
        case 0x80000003u: return u"HKEY_USERS";
        default: return std::nullopt;
    }
}

// Splits on backslashes and keeps empty pieces: "A\B" gives {A, B}, "A\" gives {A, ""}, and an
// empty text gives one empty piece, so the result is never empty.
std::vector<std::u16string_view> split(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A 64-bit process reading the 32-bit view sees HKLM\SOFTWARE through WOW6432Node.
std::u16string wow64_32_path(const std::u16string& path) {
    auto parts = split(path);
    if (parts.size() >= 2 && iequals(parts[0], u"HKEY_LOCAL_MACHINE") && iequals(parts[1], u"SOFTWARE")) {
        if (parts.size() >= 3 && (iequals(parts[2], u"WOW6432Node") || iequals(parts[2], u"Classes"))) return path;
        // Example: "HKEY_LOCAL_MACHINE\SOFTWARE\Vendor" becomes
        // "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Vendor". Paths already under WOW6432Node or
        // Classes, and paths outside HKLM\SOFTWARE, come back unchanged.
        std::u16string out = std::u16string(parts[0]) + u"\\" + std::u16string(parts[1]) + u"\\WOW6432Node";
        for (std::size_t i = 2; i < parts.size(); ++i) out += u"\\" + std::u16string(parts[i]);
        return out;
    }
    return path;
}

LSTATUS fault_code(const Fault* f) { return f->error; }

}  // namespace

SimRegistry::SimRegistry(WorldResult world)
    : world_(std::move(world)), faults_(faults_of(world_)) {}

// Fills out with the node and path behind a handle; it returns false only for an unknown
// opened-key handle. Predefined hives are answered without the lock, because they come from the
// world rather than from keys_.
bool SimRegistry::resolve(HKEY key, OpenKey& out) {
    if (auto hive = hive_name(key)) {
        const auto& hives = *(*world_)->registry;
        auto it = hives.find(std::u16string(*hive));
        out = OpenKey{it->second.get(), std::u16string(*hive)};
        return true;
    }
    std::lock_guard lock(mutex_);
    auto it = keys_.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == keys_.end()) return false;
    out = it->second;
    return true;
}

LSTATUS SimRegistry::RegOpenKeyExW(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam_desired,
                                   HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    if (!world_ || !(*world_)->registry) return ERROR_REGISTRY_CORRUPT;
    if ((options & ~0x8u) != 0) return ERROR_INVALID_PARAMETER;  // only REG_OPTION_OPEN_LINK is known
    OpenKey base{};
    if (!resolve(key, base)) return ERROR_INVALID_HANDLE;
    std::u16string_view sub = sub_key == nullptr ? std::u16string_view() : std::u16string_view(sub_key);
    // A sub-key starting with a backslash is rejected, while trailing backslashes are dropped, so
    // "Software\" opens the same key as "Software".
    if (!sub.empty() && sub.front() == u'\\') return ERROR_BAD_PATHNAME;
    while (!sub.empty() && sub.back() == u'\\') sub.remove_suffix(1);
    std::u16string path = base.path;
    if (!sub.empty()) path += u"\\" + std::u16string(sub);
    // The rewrite happens before the fault check, so a fault meant for the 32-bit view must name
    // the WOW6432Node path.
    if ((sam_desired & KEY_WOW64_32KEY) != 0) path = wow64_32_path(path);
    if (const Fault* f = faults_.fire("RegOpenKeyExW", path)) return fault_code(f);

    auto parts = split(path);
    const auto& hives = *(*world_)->registry;
    const RegKeyNode* node = nullptr;
    // Hive names match without regard to case; the first piece is a hive name even for handles
    // opened earlier, because base.path always starts with one.
    for (const auto& [name, root] : hives) {
        if (iequals(name, parts[0])) node = root.get();
    }
    if (node == nullptr) return ERROR_INVALID_HANDLE;
    std::u16string canonical(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // An empty piece comes from doubled backslashes inside the sub-key and names no key.
        if (parts[i].empty()) return ERROR_FILE_NOT_FOUND;
        node = node->child(parts[i]);
        if (node == nullptr) return ERROR_FILE_NOT_FOUND;
        // The recorded path uses each sub-key's spelling from the world, not the caller's.
        canonical += u"\\" + node->name;
    }
    std::lock_guard lock(mutex_);
    const std::uintptr_t h = next_;
    // Handles step by 4 and only key keys_; open_ counts the ones not yet closed.
    next_ += 4;
    keys_.emplace(h, OpenKey{node, canonical});
    ++open_;
    *result = reinterpret_cast<HKEY>(h);
    return ERROR_SUCCESS;
}

// Returns the index-th sub-key name in world order. *name_size counts characters and must leave
// room for the terminator; on success it is set to the length without it. Example: for "Run", a
// size of 3 gives ERROR_MORE_DATA, and a size of 4 succeeds and sets it to 3.
LSTATUS SimRegistry::RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_size, DWORD* reserved,
                                   char16_t* class_name, DWORD* class_size, FILETIME* last_write) {
    if (!world_ || !(*world_)->registry) return ERROR_REGISTRY_CORRUPT;
    if (name == nullptr || name_size == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
    if (class_name != nullptr && class_size == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey k{};
    if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
    // The fault sees the key path and the index, so an enumeration can be made to fail at a chosen
    // step.
    if (const Fault* f = faults_.fire("RegEnumKeyExW", k.path, index)) return fault_code(f);
    if (index >= k.node->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const RegKeyNode& sub = *k.node->subkeys[index];
    if (*name_size < sub.name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(name, sub.name.data(), sub.name.size() * sizeof(char16_t));
    name[sub.name.size()] = 0;
    *name_size = static_cast<DWORD>(sub.name.size());
    // Keys carry no class here, so a class buffer always receives an empty string.
    if (class_name != nullptr) {
        if (*class_size < 1) return ERROR_MORE_DATA;
        class_name[0] = 0;
        *class_size = 0;
    }
    if (last_write != nullptr) *last_write = sub.last_write;
    return ERROR_SUCCESS;
}

// Returns the index-th value's name, type and data; name sizes are in characters and data sizes in
// bytes. Passing data_size with a null data pointer asks only for the size.
LSTATUS SimRegistry::RegEnumValueW(HKEY key, DWORD index, char16_t* value_name, DWORD* value_name_size,
                                   DWORD* reserved, DWORD* type, std::uint8_t* data, DWORD* data_size) {
    if (!world_ || !(*world_)->registry) return ERROR_REGISTRY_CORRUPT;
    if (value_name == nullptr || value_name_size == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
    if (data != nullptr && data_size == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey k{};
    if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
    if (const Fault* f = faults_.fire("RegEnumValueW", k.path, index)) {
        // A scripted ERROR_MORE_DATA reports the larger of the fault's size and the value's real
        // size, so a caller that grows its buffer to that size and retries can then hold the data.
        if (f->error == ERROR_MORE_DATA && data_size != nullptr) {
            std::uint32_t need = f->size.value_or(0);
            if (index < k.node->values.size()) {
                need = std::max<std::uint32_t>(need, static_cast<std::uint32_t>(k.node->values[index].data.size()));
            }
            *data_size = need;
        }
        return fault_code(f);
    }
    if (index >= k.node->values.size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& v = k.node->values[index];
    if (*value_name_size < v.name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(value_name, v.name.data(), v.name.size() * sizeof(char16_t));
    value_name[v.name.size()] = 0;
    *value_name_size = static_cast<DWORD>(v.name.size());
    if (type != nullptr) *type = v.type;
    if (data_size != nullptr) {
        const auto size = static_cast<DWORD>(v.data.size());
        if (data != nullptr) {
            // A short buffer gets nothing copied, but the caller learns the needed size.
            if (*data_size < size) {
                *data_size = size;
                return ERROR_MORE_DATA;
            }
            if (size > 0) std::memcpy(data, v.data.data(), size);
        }
        *data_size = size;
    }
    return ERROR_SUCCESS;
}

// Reads one value of the resolved key by name, and a null name is read as the empty name.
LSTATUS SimRegistry::RegQueryValueExW(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type,
                                      std::uint8_t* data, DWORD* data_size) {
    if (!world_ || !(*world_)->registry) return ERROR_REGISTRY_CORRUPT;
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    if (data != nullptr && data_size == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey k{};
    if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
    const std::u16string_view name = value_name == nullptr ? std::u16string_view() : std::u16string_view(value_name);
    // The value is looked up before the fault check, so a scripted ERROR_MORE_DATA can report at
    // least the value's real size.
    const RegValue* v = k.node->value(name);
    if (const Fault* f = faults_.fire("RegQueryValueExW", k.path, std::nullopt, std::nullopt, name)) {
        if (f->error == ERROR_MORE_DATA && data_size != nullptr) {
            std::uint32_t need = f->size.value_or(0);
            if (v != nullptr) need = std::max<std::uint32_t>(need, static_cast<std::uint32_t>(v->data.size()));
            *data_size = need;
        }
        return fault_code(f);
    }
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = v->type;
    if (data_size != nullptr) {
        const auto size = static_cast<DWORD>(v->data.size());
        if (data != nullptr) {
            if (*data_size < size) {
                *data_size = size;
                return ERROR_MORE_DATA;
            }
            if (size > 0) std::memcpy(data, v->data.data(), size);
        }
        *data_size = size;
    }
    return ERROR_SUCCESS;
}

// Closing a predefined hive handle always succeeds and touches no counters.
LSTATUS SimRegistry::RegCloseKey(HKEY key) {
    if (hive_name(key)) return ERROR_SUCCESS;
    std::lock_guard lock(mutex_);
    // Unknown or already-closed handles are counted as bad closes.
    if (keys_.erase(reinterpret_cast<std::uintptr_t>(key)) == 0) {
        ++bad_closes_;
        return ERROR_INVALID_HANDLE;
    }
    --open_;
    return ERROR_SUCCESS;
}

}  // namespace quillmar::platform::sim

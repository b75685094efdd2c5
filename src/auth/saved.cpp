/*
 * Keeps the saved sign-in as a single protected file. The record is written as compact JSON,
 * sealed with CryptProtectData and written whole. It is read back by opening only a regular file
 * below the auth folder, unsealing it and parsing it strictly. Plaintext is zeroed once used: the
 * JSON before sealing and the unsealed bytes as they are freed. TOKEN_LOCK is a process-wide mutex
 * that callers hold around read-modify-write steps such as switch_off_display_sync, and the store
 * can take the same lock through the installed hook.
 */
#include "auth/saved.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <algorithm>
#include "core/file_io.hpp"
#include "platform/protect.hpp"
#include "store/erase.hpp"
#include "store/files.hpp"
#include "store/json.hpp"

namespace quillmar::auth {

namespace {

// A saved sign-in is a few kilobytes; anything far larger is not one.
constexpr off_t MAX_TOKEN_FILE_BYTES = 1 << 20;

// The short description of an I/O failure's kind, never the system's own text.
std::string io_kind(int code) {
    // Any code not listed, including 0, reads as "uncategorized error".
    switch (code) {
        case EACCES:
        case EPERM: return "permission denied";
        case ENOENT: return "entity not found";
        case EISDIR: return "is a directory";
        case ENOTDIR: return "not a directory";
        case ELOOP: return "filesystem loop or indirection limit (e.g. symlink loop)";
        case EINTR: return "operation interrupted";
        case EFBIG: return "file too large";
        case EBUSY: return "resource busy";
        case EROFS: return "read-only filesystem or storage medium";
        case ENOMEM: return "out of memory";
        case EIO: return "input/output error";
        default: return "uncategorized error";
    }
}

// 0 with the bytes, ENOENT when missing, else the errno value. Opened only as
// a regular file in the folder itself, never through a link.
int read_token_file(const std::filesystem::path& folder, std::string& bytes) {
    // The open's error code is returned unchanged, so a missing file reaches the caller as ENOENT,
    // which means no saved sign-in.
    file_io::UniqueFd file;
    if (int rc = file_io::open_regular(file_io::Below{folder, folder / TOKEN_FILE}, O_RDONLY, 0, file); rc != 0)
        return rc;
    struct stat st {};
    // The size is checked up front and again while reading, since the file can grow after fstat;
    // beyond 1 << 20 bytes (1 MiB) either check answers EFBIG.
    if (::fstat(file.get(), &st) != 0) return errno;
    if (st.st_size > MAX_TOKEN_FILE_BYTES) return EFBIG;
    char buffer[4096];
    for (;;) {
        // Interrupted reads are retried and zero bytes means end of file and success. Bytes are
        // appended, so the caller passes an empty string.
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(MAX_TOKEN_FILE_BYTES)) return EFBIG;
    }
}

// Frees a protector buffer, wiping it first.
struct LocalBuffer {
    // Value-initialised by callers, so if the protector never filled it the destructor does
    // nothing.
    platform::DATA_BLOB blob;
    ~LocalBuffer() {
        if (blob.pbData != nullptr) {
            // All cbData bytes are zeroed before the buffer goes back through LocalFree.
            std::memset(blob.pbData, 0, blob.cbData);
            platform::LocalFree(blob.pbData);
        }
    }
};

const std::u16string& SIGN_IN_DESCRIPTION() {
    // Allocated once and never destroyed, so the reference stays usable even during static
    // destruction.
    static const std::u16string& d = *new std::u16string(u"Quillmar sign-in");
    return d;
}

bool optional_text(const nlohmann::json& value, std::optional<std::string>& out) {
    // JSON null clears the field, a string sets it, and any other type marks the record damaged.
    if (value.is_null()) {
        out.reset();
        return true;
    }
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<std::filesystem::path> auth_folder() { return store::auth_folder(); }

std::mutex& TOKEN_LOCK() {
    // Allocated once and never destroyed, so the lock outlives every static object that might take
    // it.
    static std::mutex& lock = *new std::mutex;
    return lock;
}

void install_token_lock_hook() {
    // The hook hands back a unique_lock already holding TOKEN_LOCK, released when the holder drops
    // it.
    store::set_token_lock_hook([] { return std::unique_lock<std::mutex>(TOKEN_LOCK()); });
}

std::string secret_to_json(const Secret& secret) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    // Absent optional fields are written as null, not left out.
    record["v"] = secret.v;
    record["refresh_token"] = secret.refresh_token;
    record["name"] = text_or_null(secret.name);
    record["email"] = text_or_null(secret.email);
    record["tenant_id"] = text_or_null(secret.tenant_id);
    record["display_sync"] = secret.display_sync;
    record["object_id"] = text_or_null(secret.object_id);
    // Compact output (indent -1); the replace handler substitutes invalid UTF-8 instead of
    // throwing, so odd text in a name does not stop a save.
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Secret> parse_secret(std::string_view json) {
    auto parsed = store::parse_json(json, true);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Secret secret;
    bool has_v = false;
    bool has_token = false;
    // Unknown keys are ignored and missing optional keys keep their defaults, so a record without
    // display_sync reads as false. Only v and refresh_token are required.
    for (const auto& [key, value] : parsed->items()) {
        if (key == "v") {
            // v must be a non-negative integer that fits 32 bits: 4294967296 or -1 makes the
            // record damaged, and so does 1.0, which is not an unsigned number.
            if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
                return std::nullopt;
            secret.v = static_cast<std::uint32_t>(value.get<std::uint64_t>());
            has_v = true;
        } else if (key == "refresh_token") {
            if (!value.is_string()) return std::nullopt;
            secret.refresh_token = value.get<std::string>();
            has_token = true;
        } else if (key == "name") {
            if (!optional_text(value, secret.name)) return std::nullopt;
        } else if (key == "email") {
            if (!optional_text(value, secret.email)) return std::nullopt;
        } else if (key == "tenant_id") {
            if (!optional_text(value, secret.tenant_id)) return std::nullopt;
        } else if (key == "object_id") {
            if (!optional_text(value, secret.object_id)) return std::nullopt;
        } else if (key == "display_sync") {
            if (!value.is_boolean()) return std::nullopt;
            secret.display_sync = value.get<bool>();
        }
    }
    if (!has_v || !has_token) return std::nullopt;
    return secret;
}

Result<std::optional<Secret>> load_saved_sign_in(const std::filesystem::path& folder) {
    std::string bytes;
    if (int code = read_token_file(folder, bytes); code != 0) {
        // A missing file is not a failure: it answers an empty optional, meaning no one is signed
        // in.
        if (code == ENOENT) return std::optional<Secret>{};
        return fail(fmt::format("could not read the sign-in: {}", io_kind(code)));
    }
    // The sealed bytes go to the protector in place; the unsealed output lands in plain, which
    // wipes and frees it when this function returns.
    platform::DATA_BLOB in{static_cast<platform::DWORD>(bytes.size()),
                           reinterpret_cast<platform::BYTE*>(bytes.data())};
    LocalBuffer plain{};
    if (!platform::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, platform::CRYPTPROTECT_UI_FORBIDDEN,
                                      &plain.blob))
        return fail("Windows could not decrypt the saved sign-in");
    auto secret = parse_secret(std::string_view(reinterpret_cast<const char*>(plain.blob.pbData), plain.blob.cbData));
    // Damaged and wrong-version records get separate messages: parse_secret does not judge v, so a
    // well-formed record with any v but 1 fails only on the next line.
    if (!secret) return fail("the saved sign-in is damaged");
    if (secret->v != 1) return fail("the saved sign-in is from another version");
    return std::optional<Secret>(std::move(*secret));
}

Status save_sign_in(const std::filesystem::path& folder, const Secret& secret) {
    std::string json = secret_to_json(secret);
    platform::DATA_BLOB in{static_cast<platform::DWORD>(json.size()), reinterpret_cast<platform::BYTE*>(json.data())};
    LocalBuffer sealed{};
    platform::BOOL ok = platform::CryptProtectData(&in, SIGN_IN_DESCRIPTION().c_str(), nullptr, nullptr, nullptr,
                                         platform::CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob);
    // The plaintext JSON is zeroed straight after sealing, whether or not sealing succeeded.
    std::fill(json.begin(), json.end(), '\0');
    if (!ok) return fail("Windows could not encrypt the sign-in");
    auto written = store::write_file_atomic(
        store::Below{folder, folder / TOKEN_FILE}, std::string_view(reinterpret_cast<const char*>(sealed.blob.pbData), sealed.blob.cbData));
    if (!written) return fail("could not write the sign-in", written.error());
    return {};
}

Status delete_saved_sign_in(const std::filesystem::path& folder) {
    // Only a missing file is tolerated; any other removal failure is reported by its kind.
    if (int rc = file_io::remove_file(file_io::Below{folder, folder / TOKEN_FILE}); rc != 0 && rc != ENOENT)
        return fail(fmt::format("could not remove the sign-in: {}", io_kind(rc)));
    return {};
}

Result<std::optional<Secret>> load_saved_sign_in(const Result<std::filesystem::path>& folder) {
    // A failure to find the folder passes on unchanged for loading, and is wrapped with the
    // operation's message for saving and removing.
    if (!folder) return std::unexpected(folder.error());
    return load_saved_sign_in(*folder);
}

Status save_sign_in(const Result<std::filesystem::path>& folder, const Secret& secret) {
    if (!folder) return fail("could not write the sign-in", folder.error());
    return save_sign_in(*folder, secret);
}

Status delete_saved_sign_in(const Result<std::filesystem::path>& folder) {
    if (!folder) return fail("could not remove the sign-in", folder.error());
    return delete_saved_sign_in(*folder);
}

bool switch_off_display_sync() {
    // Held across both the load and the save, so no other writer can replace token.bin in between
    // and then be overwritten.
    std::lock_guard guard(TOKEN_LOCK());
    const auto folder = auth_folder();
    auto loaded = load_saved_sign_in(folder);
    if (!loaded) return false;
    // With nothing saved there is nothing to switch off, which counts as success.
    if (!*loaded) return true;
    Secret secret = std::move(**loaded);
    secret.display_sync = false;
    return save_sign_in(folder, secret).has_value();
}

bool same_account(const Secret& saved, const SignInFields& fresh) {
    // Both sides must name the same tenant; a missing tenant on either side is never the same
    // account.
    if (!saved.tenant_id || !fresh.tenant_id || *saved.tenant_id != *fresh.tenant_id) return false;
    // When the saved record has an object id, that id alone decides and the email is not looked
    // at.
    if (saved.object_id) return fresh.object_id && *fresh.object_id == *saved.object_id;
    if (!saved.email || !fresh.email || saved.email->size() != fresh.email->size()) return false;
    for (std::size_t i = 0; i < saved.email->size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
        if (lower((*saved.email)[i]) != lower((*fresh.email)[i])) return false;
    }
    return true;
}

}  // namespace quillmar::auth

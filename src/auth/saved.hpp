#pragma once
// The saved sign-in: one protected record in token.bin of the auth folder,
// read, written and removed whole, and the lock that serialises every
// read-modify-write of it.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace quillmar::auth {

struct Secret {
    std::uint32_t v = 1;
    std::string refresh_token;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> tenant_id;
    bool display_sync = false;
    std::optional<std::string> object_id;
    bool operator==(const Secret&) const = default;
};

// What a completed code grant yields, from which a new saved sign-in is made.
struct SignInFields {
    std::string refresh_token;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> tenant_id;
    std::optional<std::string> object_id;
    bool operator==(const SignInFields&) const = default;
};

inline constexpr const char* TOKEN_FILE = "token.bin";

// <local app data>/com.quillmar/auth, or Quillmar-auth in the temporary folder;
// a failure when neither folder is known (never a relative path).
Result<std::filesystem::path> auth_folder();

// The process-wide lock around every read-modify-write of token.bin.
std::mutex& TOKEN_LOCK();

// Lets delete-my-data hold TOKEN_LOCK while it removes the auth folder.
void install_token_lock_hook();

// Nothing when there is no file; the record; or a failure with one message.
Result<std::optional<Secret>> load_saved_sign_in(const std::filesystem::path& folder);
// Replaces token.bin with the whole record, protected.
Status save_sign_in(const std::filesystem::path& folder, const Secret& secret);
// Removes token.bin; a missing file counts as removed. The folder stays.
Status delete_saved_sign_in(const std::filesystem::path& folder);
// The same three for the folder auth_folder() answered: its failure is theirs.
Result<std::optional<Secret>> load_saved_sign_in(const Result<std::filesystem::path>& folder);
Status save_sign_in(const Result<std::filesystem::path>& folder, const Secret& secret);
Status delete_saved_sign_in(const Result<std::filesystem::path>& folder);
// Sets display_sync false in the saved record under TOKEN_LOCK: true when it is
// now off or there is no record, false when it could not be read or written.
bool switch_off_display_sync();
// Whether a saved record and the fields of a new sign-in name the same account.
bool same_account(const Secret& saved, const SignInFields& fresh);

// The record's compact JSON, keys in their fixed order, and its strict reader
// (nullopt: damaged; `v` is not judged here).
std::string secret_to_json(const Secret& secret);
std::optional<Secret> parse_secret(std::string_view json);

}  // namespace quillmar::auth

/*
 * Turns the token endpoint's JSON answers into sign-in fields or a fresh access token, and keeps
 * the saved refresh token current. exchange_authorization_code posts the code grant, then
 * parse_token_response reads the refresh token, any error and the id_token, whose middle part is
 * decoded as unpadded base64url for cleaned claims. refresh_access_token holds REFRESH_LOCK while
 * it loads the saved sign-in, posts a refresh grant and parses the answer with
 * parse_refresh_response. save_renewed_sign_in then rereads the record under TOKEN_LOCK and writes
 * a rotated token only when the record still holds the token that was used.
 */
#include "auth/token.hpp"

#include <array>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "auth/config.hpp"
#include "auth/http.hpp"
#include "auth/mod.hpp"
#include "logger.hpp"
#include "store/json.hpp"

namespace quillmar::auth {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::auth";

using Members = std::vector<std::pair<std::string_view, std::optional<std::string>*>>;

// Reads the listed members of an answer object, each an optional text; other
// members are skipped. Not an object, a listed member of another type, or a
// repeated key: false.
bool decode_members(std::string_view body, const Members& members) {
    auto parsed = store::parse_json(body, true);
    // A body that does not parse, or is not an object, fails the whole decode before any member is
    // read.
    if (!parsed || !parsed->is_object()) return false;
    for (const auto& [key, out] : members) {
        auto it = parsed->find(std::string(key));
        // A missing or null member leaves its output untouched, so callers start each output as
        // nullopt.
        if (it == parsed->end() || it->is_null()) continue;
        if (!it->is_string()) return false;
        *out = it->get<std::string>();
    }
    return true;
}

int base64url_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Unpadded base64url with canonical trailing bits; anything else (a "=" too) fails.
std::optional<std::string> decode_base64url(std::string_view text) {
    // Four characters carry three bytes. A remainder of one leaves only 6 bits, less than a byte,
    // so that length can never be valid. Remainders of two and three give one and two bytes.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (unsigned char c : text) {
        int v = base64url_value(c);
        if (v < 0) return std::nullopt;
        // Only the low held+6 bits are ever read, so bits shifted past the top of the 32-bit value
        // do no harm.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    // Leftover bits must be zero. "AQ" gives byte 1 with four leftover bits 16&15 = 0 and is
    // accepted, while "AR" leaves 17&15 = 1 and is rejected.
    if (held > 0 && (bits & ((1u << held) - 1)) != 0) return std::nullopt;
    return out;
}

// `tid` and `oid`: 36 hexadecimal digits or hyphens, kept in lower case.
std::optional<std::string> guid_text(const std::optional<std::string>& value) {
    // Only the length and the character set are checked, not where the hyphens stand.
    if (!value || value->size() != 36) return std::nullopt;
    std::string out;
    for (char c : *value) {
        if (c >= 'A' && c <= 'F') {
            // Adding 32 turns an ASCII capital into its lower-case letter, so "AB" becomes "ab".
            out += static_cast<char>(c + 32);
        } else if ((c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == '-') {
            out += c;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> non_empty(std::string text) {
    // A text that cleans down to nothing is stored as absent.
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::mutex& REFRESH_LOCK() {
    // The mutex is never destroyed, so a refresh still running while statics are torn down at exit
    // finds it valid.
    static std::mutex& lock = *new std::mutex;
    return lock;
}

std::string clean_error_code(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // At most 64 ASCII letters, digits and underscores are kept and every other byte is
        // dropped, so "invalid_grant\n" becomes "invalid_grant".
        if (out.size() == 64) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            out += static_cast<char>(c);
    }
    return out;
}

std::string clean_display_text(std::string_view text) {
    std::string out;
    std::size_t kept = 0;
    std::size_t i = 0;
    // The 200 limit counts kept characters, not bytes, so the result can run to several times 200
    // bytes.
    while (i < text.size() && kept < 200) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte alone: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, otherwise four.
        std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the text is shortened to the bytes that remain.
        if (i + len > text.size()) len = text.size() - i;
        std::uint32_t code = lead;
        // Only two-byte sequences are decoded. That is enough to find the C1 controls U+0080 to
        // U+009F, which are encoded as C2 80 to C2 9F. Longer sequences keep their lead byte, at
        // least 0xE0, as the code, so they are always kept.
        if (len == 2) code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        const bool control = code <= 0x1F || (code >= 0x7F && code <= 0x9F);
        if (!control) {
            out.append(text.substr(i, len));
            ++kept;
        }
        i += len;
    }
    return out;
}

std::expected<SignInFields, ExchangeFailure> parse_token_response(long status, std::string_view body) {
    std::optional<std::string> refresh_token, error, id_token;
    if (!decode_members(body, {{"refresh_token", &refresh_token}, {"error", &error}, {"id_token", &id_token}}))
        return std::unexpected(ExchangeFailure{ExchangeFailure::Kind::DidNotComplete, {}});
    // An error member is reported as Refused whatever the status, so a 400 answer naming an error
    // is caught before the status test.
    if (error) return std::unexpected(ExchangeFailure{ExchangeFailure::Kind::Refused, clean_error_code(*error)});
    if (status != 200) return std::unexpected(ExchangeFailure{ExchangeFailure::Kind::DidNotComplete, {}});
    if (!refresh_token || refresh_token->empty())
        return std::unexpected(ExchangeFailure{ExchangeFailure::Kind::NoRefreshToken, {}});

    std::optional<std::string> tid, oid, preferred_username, name, email;
    if (id_token) {
        std::string_view token = *id_token;
        auto first = token.find('.');
        if (first != std::string_view::npos) {
            auto rest = token.substr(first + 1);
            // The payload is the text between the first and second dot. With no second dot, find
            // gives npos and substr takes the rest.
            auto payload = decode_base64url(rest.substr(0, rest.find('.')));
            std::optional<std::string> t, o, p, n, e;
            // Claims that do not decode are dropped whole: the sign-in goes on without them.
            if (payload && decode_members(*payload, {{"tid", &t},
                                                     {"oid", &o},
                                                     {"preferred_username", &p},
                                                     {"name", &n},
                                                     {"email", &e}})) {
                tid = t, oid = o, preferred_username = p, name = n, email = e;
            }
        }
    }
    SignInFields fields;
    fields.refresh_token = *refresh_token;
    fields.tenant_id = guid_text(tid);
    fields.object_id = guid_text(oid);
    if (name) fields.name = non_empty(clean_display_text(*name));
    // email wins over preferred_username. If email is present but cleans to empty,
    // preferred_username is not tried and email stays absent.
    if (email) {
        fields.email = non_empty(clean_display_text(*email));
    } else if (preferred_username) {
        fields.email = non_empty(clean_display_text(*preferred_username));
    }
    return fields;
}

std::expected<SignInFields, ExchangeFailure> exchange_authorization_code(const std::string& client_id,
                                                                         const std::string& code,
                                                                         const std::string& redirect_uri,
                                                                         const std::string& verifier,
                                                                         const std::string& scope) {
    auto answer = post_form(token_endpoint(),
                            {{"client_id", client_id},
                             {"grant_type", "authorization_code"},
                             {"code", code},
                             {"redirect_uri", redirect_uri},
                             {"code_verifier", verifier},
                             {"scope", scope}},
                            {}, TOKEN_REQUEST_TIMEOUT, TOKEN_BODY_CAP);
    // Only a request with no answer at all stops here. Any HTTP status and its body go on to
    // parse_token_response.
    if (!answer) return std::unexpected(ExchangeFailure{ExchangeFailure::Kind::DidNotComplete, {}});
    return parse_token_response(answer->status, answer->body);
}

std::expected<RefreshAnswer, RefreshFailure> parse_refresh_response(long status, std::string_view body) {
    std::optional<std::string> access_token, refresh_token, error;
    if (!decode_members(body, {{"access_token", &access_token}, {"refresh_token", &refresh_token}, {"error", &error}}))
        return std::unexpected(RefreshFailure{});
    // refused marks an answer that names an error. refresh_access_token turns it into Refused, and
    // every other failure into NoAnswer.
    if (error) return std::unexpected(RefreshFailure{true, clean_error_code(*error)});
    if (status != 200 || !access_token || access_token->empty()) return std::unexpected(RefreshFailure{});
    RefreshAnswer answer;
    answer.access_token = std::move(*access_token);
    // An absent or empty refresh_token means no rotation, and the saved token stays as it is.
    if (refresh_token && !refresh_token->empty()) answer.rotated_refresh_token = std::move(*refresh_token);
    return answer;
}

std::expected<void, TokenFailure> save_renewed_sign_in(const std::filesystem::path& folder,
                                                       const std::string& used_refresh_token,
                                                       const std::optional<std::string>& rotated) {
    // TOKEN_LOCK spans the reread and the save, so no other holder of the lock can write the
    // record between them.
    std::lock_guard guard(TOKEN_LOCK());
    auto loaded = load_saved_sign_in(folder);
    if (!loaded) {
        QM_WARN("Display sync: the saved sign-in could not be read: {}", loaded.error());
        return std::unexpected(TokenFailure::NotSaved);
    }
    if (!*loaded) return std::unexpected(TokenFailure::Unavailable);
    Secret secret = std::move(**loaded);
    // Another sign-in replaced the record while the request was out: leave it alone.
    if (secret.refresh_token != used_refresh_token) return std::unexpected(TokenFailure::Unavailable);
    if (rotated) {
        secret.refresh_token = *rotated;
        if (auto saved = save_sign_in(folder, secret); !saved) {
            QM_WARN("Display sync: the renewed sign-in could not be saved: {}", saved.error());
            return std::unexpected(TokenFailure::NotSaved);
        }
    }
    // This is checked after saving, so a rotated token is kept even when display sync is off and
    // the caller gets Unavailable.
    if (!secret.display_sync) return std::unexpected(TokenFailure::Unavailable);
    return {};
}

std::expected<std::string, TokenFailure> refresh_access_token() {
    if (sign_in_standing() != SignInStanding::On) return std::unexpected(TokenFailure::Unavailable);
    const std::string client_id = application_identifier();
    if (client_id.empty()) return std::unexpected(TokenFailure::NotConfigured);
    const auto folder = auth_folder();
    // The lock is held from the load through the save. A second refresh therefore waits and then
    // loads the token the first one rotated, instead of sending the same token twice.
    std::lock_guard refresh(REFRESH_LOCK());
    auto loaded = load_saved_sign_in(folder);
    if (!loaded || !*loaded) return std::unexpected(TokenFailure::Unavailable);
    // This copy is the token that was sent. save_renewed_sign_in compares it with the record to
    // find out whether another sign-in replaced it.
    const std::string used = (*loaded)->refresh_token;
    auto answer = post_form(token_endpoint(),
                            {{"client_id", client_id},
                             {"grant_type", "refresh_token"},
                             {"refresh_token", used},
                             {"scope", "User.Read Sites.Selected"}},
                            {}, TOKEN_REQUEST_TIMEOUT, TOKEN_BODY_CAP);
    if (!answer) return std::unexpected(TokenFailure::NoAnswer);
    auto parsed = parse_refresh_response(answer->status, answer->body);
    if (!parsed) {
        if (!parsed.error().refused) return std::unexpected(TokenFailure::NoAnswer);
        QM_WARN("Display sync: Microsoft refused the saved sign-in");
        return std::unexpected(TokenFailure::Refused);
    }
    if (auto saved = save_renewed_sign_in(*folder, used, parsed->rotated_refresh_token); !saved)
        return std::unexpected(saved.error());
    return std::move(parsed->access_token);
}

}  // namespace quillmar::auth

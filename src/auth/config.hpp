#pragma once
// What this build knows about its registration with the identity platform: the
// application (client) identifier and the platform's base address, both set
// when the program is built. An empty identifier means sign-in is not set up.
#include <optional>
#include <string>

namespace quillmar::auth {

// The identifier as built (or as a test set it) without surrounding white space:
// the one form that every request to the identity platform sends.
std::string application_identifier();
// True when that identifier is not empty.
bool is_configured();
// The identity platform's base address, without a trailing "/".
std::string identity_base();
// <base>/organizations/oauth2/v2.0
std::string authority();
// <authority>/token
std::string token_endpoint();

namespace testing {
// Answers for the identifier and the base address instead of the built values
// (nullopt: back to them).
void set_application_identifier(std::optional<std::string> value);
void set_identity_base(std::optional<std::string> value);
}  // namespace testing

}  // namespace quillmar::auth

#pragma once
// The accounts commands the dispatcher routes, and the accounts code's start-up.
#include "core/error.hpp"
#include "handlers.hpp"

namespace quillmar::auth {

// Installs the token lock for delete-my-data and registers get_auth_state,
// sign_in, cancel_sign_in, sign_out, the display-sync and the team-site commands.
Status register_auth_commands(handlers::Dispatcher& dispatcher);

}  // namespace quillmar::auth

#include "auth/commands.hpp"

#include "auth/mod.hpp"
#include "auth/saved.hpp"

namespace quillmar::auth {

Status register_auth_commands(handlers::Dispatcher& dispatcher) {
    install_token_lock_hook();
    return dispatcher.register_command("get_auth_state", [](const handlers::Call&) -> handlers::Reply {
        return nlohmann::json(auth_state_to_json(load_auth_state()));
    });
}

}  // namespace quillmar::auth

#include "auth/commands.hpp"

#include "auth/display.hpp"

#include "auth/mod.hpp"
#include "auth/saved.hpp"
#include "auth/signin.hpp"

namespace quillmar::auth {

Status register_auth_commands(handlers::Dispatcher& dispatcher) {
    install_token_lock_hook();
    if (auto s = dispatcher.register_command("get_auth_state", [](const handlers::Call&) -> handlers::Reply {
            return auth_state_to_json(load_auth_state());
        });
        !s)
        return s;
    if (auto s = dispatcher.register_deferred("sign_in", sign_in); !s) return s;
    if (auto s = dispatcher.register_command("cancel_sign_in", cancel_sign_in); !s) return s;
    if (auto s = dispatcher.register_command("sign_out", sign_out); !s) return s;
    if (auto s = dispatcher.register_deferred("enable_display_sync", enable_display_sync); !s) return s;
    if (auto s = dispatcher.register_command("disable_display_sync", disable_display_sync); !s) return s;
    if (auto s = dispatcher.register_command("get_display_sync_status", get_display_sync_status); !s) return s;
    return dispatcher.register_deferred("read_display_settings", read_display_settings);
}

}  // namespace quillmar::auth

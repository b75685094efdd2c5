/*
 * Registers the accounts commands with the dispatcher after installing the token lock hook.
 * Registration stops at the first one that fails and returns that status. Plain commands answer
 * directly. Deferred ones answer through a respond callback. The two team-site commands have
 * synchronous bodies that are wrapped to run on the blocking pool.
 */
#include "auth/commands.hpp"

#include "auth/display.hpp"
#include "auth/mod.hpp"
#include "auth/push.hpp"
#include "auth/saved.hpp"
#include "auth/signin.hpp"
#include "core/runtime.hpp"

namespace quillmar::auth {

namespace {

// A body that reads or writes files answers from the blocking pool, so no
// worker waits on the disk. A body that threw leaves the call to the
// dispatcher, which rejects it as failed.
handlers::DeferredCommandFn on_blocking_pool(handlers::CommandFn body) {
    // The wrapper copies the call, so the body still reads its arguments after the dispatcher's
    // own call object is gone.
    return [body = std::move(body)](const handlers::Call& call, handlers::Respond respond) {
        handlers::Call work = call;
        // Clearing the copy's respond leaves the wrapper's `respond` as the only way an answer
        // goes out.
        work.respond = nullptr;  // answered through `respond` only
        runtime::spawn_blocking_then([body, work = std::move(work)] { return body(work); },
                                     [respond](runtime::BlockingResult<handlers::Reply> reply) {
                                         // When the blocking run yields no reply, respond is never
                                         // called here.
                                         if (reply) respond(std::move(*reply));
                                     });
    };
}

}  // namespace

Status register_auth_commands(handlers::Dispatcher& dispatcher) {
    // Installed before the first registration, so the lock hook is in place by the time any
    // command can run.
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
    if (auto s = dispatcher.register_deferred("read_display_settings", read_display_settings); !s) return s;
    if (auto s = dispatcher.register_deferred("set_team_site_confirmed", on_blocking_pool(set_team_site_confirmed)); !s)
        return s;
    if (auto s = dispatcher.register_deferred("get_team_site_status", on_blocking_pool(get_team_site_status)); !s)
        return s;
    // The last registration's status is this function's result.
    return dispatcher.register_deferred("push_inventory", push_inventory);
}

}  // namespace quillmar::auth

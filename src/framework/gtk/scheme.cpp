// The program's page scheme: every page and file comes from the embedded
// assets, HTML with the completed security policy.
#include <libsoup/soup.h>

#include "framework/gtk/internal.hpp"
#include "logger.hpp"

namespace quillmar::framework::gtk {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::framework::scheme";

void finish(WebKitURISchemeRequest* request, int status, std::string_view type, std::string body,
            const std::optional<std::string>& policy) {
    auto* heap = new std::string(std::move(body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                                         [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    gsize size = g_bytes_get_size(bytes);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
    // The engine takes the type from these headers once any are set.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
    if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void answer_request(WebKitURISchemeRequest* request, AppState& app) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Only the one origin exists; any other host of the scheme is not ours.
    std::string_view u = uri ? uri : "";
    if (!u.starts_with(std::string(APP_ORIGIN) + "/") && u != APP_ORIGIN) {
        finish(request, 404, "text/plain", "not found", std::nullopt);
        return;
    }
    g_autofree char* decoded = g_uri_unescape_string(path ? path : "", nullptr);
    auto answer = answer_asset_request(*app.context.assets, decoded ? decoded : "", app.context.csp, system_nonce);
    if (!answer) {
        QM_DEBUG("Asset not found: {}", path ? path : "");
        finish(request, 404, "text/plain", "not found", std::nullopt);
        return;
    }
    finish(request, 200, answer->content_type, std::move(answer->body), answer->policy);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    // Every request is answered, a failed one with an error, or the page waits for it forever.
    const bool answered = runtime::guard_callback(false, [&] {
        answer_request(request, *static_cast<AppState*>(data));
        return true;
    });
    if (answered) return;
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page could not be answered");
    webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace

void register_page_scheme(AppState& app) {
    webkit_web_context_register_uri_scheme(app.web_context, "quillmar", on_request, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "quillmar");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillmar");
}

}  // namespace quillmar::framework::gtk

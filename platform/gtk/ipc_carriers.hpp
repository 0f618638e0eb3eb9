// The two carriers of page-to-native calls on WebKitGTK: POSTs on the IPC scheme, and the isolated
// relay's script messages. Both hand their calls to the backend's delegate.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/app/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace vildra::gtk {

class WebviewWindow;

class IpcCarriers {
public:
    using WindowLookup = std::function<WebviewWindow*(WebKitWebView*)>;
    using MainThreadPost = std::function<void(std::function<void()>)>;

    IpcCarriers(std::string invoke_key, app::BackendDelegate& delegate, WindowLookup window_of, MainThreadPost post);

    // Registers the IPC scheme and the application protocol on `context` and with its security
    // manager (secure, CORS-enabled); call once, before the first web view exists.
    void register_schemes(WebKitWebContext* context);
    // Registers the relay's message handler on a web view's content manager.
    void attach(WebKitUserContentManager* content, WebviewWindow& window);

private:
    static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self) noexcept;
    static void on_app_protocol_request(WebKitURISchemeRequest* request, gpointer self) noexcept;
    void handle_request(WebKitURISchemeRequest* request);
    void handle_relay_message(WebviewWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
    // Keeps a dropped call's request unanswered without letting a flood of them grow without bound,
    // in number or in the bytes of their bodies.
    void hold_unanswered(WebKitURISchemeRequest* request, std::size_t body_bytes);

    struct Unanswered {
        GObjectPtr<WebKitURISchemeRequest> request;
        std::size_t body_bytes = 0;
    };

    std::string m_invoke_key;
    app::BackendDelegate& m_delegate;
    WindowLookup m_window_of;
    MainThreadPost m_post;
    std::deque<Unanswered> m_unanswered;
    std::size_t m_unanswered_bytes = 0;
    // Work finished off the main thread checks this is still alive before it touches the carriers.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace vildra::gtk

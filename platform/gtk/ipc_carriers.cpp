// Reading calls off WebKitGTK's scheme requests and script messages, and answering them.
#include "platform/gtk/ipc_carriers.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/access/origin_class.hpp"
#include "platform/gtk/webview_window.hpp"
#include "platform/ipc/ipc_protocol.hpp"

namespace vildra::gtk {

namespace {

// What dropped calls may hold at once, in calls and in body bytes; the oldest dropped request goes
// first. A dropped body larger than the byte bound is let go at once.
constexpr std::size_t kMaxUnanswered = 4096;
constexpr std::size_t kMaxUnansweredBytes = 8 * 1024 * 1024;

// The view points into the header map's own storage, so it stays valid only while that map lives;
// a null map and an absent name both give nullopt.
std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name)
{
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

// The length of a body stream without reading it, when the stream can tell (the engine's bodies
// are in memory).
std::optional<std::size_t> stream_length(GInputStream* stream)
{
    // A stream that cannot seek reports no length, and callers then treat the size as unknown.
    if (!stream || !G_IS_SEEKABLE(stream) || !g_seekable_can_seek(G_SEEKABLE(stream)))
        return std::nullopt;
    GSeekable* seekable = G_SEEKABLE(stream);
    // Measures from the current position to the end and seeks back, so a partly read stream
    // reports only what remains: at 200 of 500 bytes it gives 300.
    const goffset start = g_seekable_tell(seekable);
    if (!g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr))
        return std::nullopt;
    const goffset end = g_seekable_tell(seekable);
    // A failed seek back is not checked.
    g_seekable_seek(seekable, start, G_SEEK_SET, nullptr, nullptr);
    // An end before the start gives nullopt rather than a wrapped size.
    return end >= start ? std::optional<std::size_t>(static_cast<std::size_t>(end - start)) : std::nullopt;
}

// Reads a whole body straight into one buffer, sized up front when the stream tells its length.
// The engine hands the whole body over before the handler runs; reading it never waits.
template <typename Buffer>
Buffer read_body(GInputStream* stream)
{
    Buffer body;
    if (!stream)
        return body;
    constexpr std::size_t kStep = 1024 * 1024;
    // An unknown length counts as zero, which picks the 1 MiB starting step below.
    const std::size_t expected = stream_length(stream).value_or(0);
    // With a known length of 1000 the buffer is 1001 bytes: the reads fill 1000, the next read
    // returns 0 into the spare byte, and no doubling happens.
    body.resize(expected > 0 ? expected + 1 : kStep);  // one byte over: the end shows without a second pass
    std::size_t filled = 0;
    for (;;) {
        // A full buffer doubles, for example 1 MiB, then 2 MiB, then 4 MiB, when the length was
        // unknown.
        if (filled == body.size())
            body.resize(body.size() * 2);
        const gssize got = g_input_stream_read(stream, &body[filled], body.size() - filled, nullptr, nullptr);
        // End of stream (0) and a read error (-1) both stop the loop, and whatever was read before
        // an error is kept as the body.
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // Trims the spare capacity back to the bytes actually read.
    body.resize(filled);
    return body;
}

// Runs `work` on GLib's worker threads, then `then` on the main context it was started from.
void run_off_main(std::function<void()> work, std::function<void()> then)
{
    struct Job {
        std::function<void()> work;
        std::function<void()> then;
    };
    // The job is heap-owned until the completion callback adopts it into a unique_ptr, so `then`
    // runs exactly once and the job is freed right after.
    auto* job = new Job{std::move(work), std::move(then)};
    // GTask delivers this callback on the thread-default main context of the calling thread, which
    // is how `then` gets back to the loop that started the work.
    GTask* task = g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer data) noexcept {
            const std::unique_ptr<Job> done(static_cast<Job*>(data));
            done->then();
        },
        job);
    // A null destroy notify keeps the task from freeing the job the callback also frees.
    g_task_set_task_data(task, job, nullptr);  // the thread's view of the job; the callback frees it
    g_task_run_in_thread(
        task, +[](GTask* running, gpointer, gpointer data, GCancellable*) noexcept {
            static_cast<Job*>(data)->work();
            // The returned value is never read; returning it is what lets the completion callback
            // be dispatched.
            g_task_return_boolean(running, TRUE);
        });
    // Drops only this function's reference; the running task keeps its own until the callback has
    // run.
    g_object_unref(task);
}

// Gives nullopt when the property is missing or is not a string, for example a number under "key",
// so the reading code sees only strings or nothing.
std::optional<std::string> string_property(JSCValue* object, const char* name)
{
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get()))
        return std::nullopt;
    GCharPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

// Finishes a request with a JSON body. Content-Type goes into the header map: the response's own
// content-type setter does not reach the page's fetch.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& body,
             const std::string& allow_origin, bool preflight = false)
{
    // g_bytes_new copies the body, so the caller's string may go once this returns; the stream
    // takes its own reference to the bytes.
    auto bytes =
        std::unique_ptr<GBytes, decltype(&g_bytes_unref)>(g_bytes_new(body.data(), body.size()), g_bytes_unref);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto* response = webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, reason);
    // The Allow-Origin value echoes the request's Origin, so Vary: Origin keeps an answer for one
    // origin from being reused for another.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
    soup_message_headers_append(headers, "Vary", "Origin");
    // The preflight answer lists the methods and headers a call may use, and Max-Age lets the page
    // cache that answer for 600 seconds.
    if (preflight) {
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST, OPTIONS");
        const std::string allowed = "Content-Type, " + std::string(ipc::kInvokeKeyHeader);
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", allowed.c_str());
        soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// JSON text of an answer; text that is not UTF-8 is repaired rather than thrown over, since nothing
// may throw out of a toolkit callback.
std::string answer_text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The relay's answer: the bridge's call number, success, and the value.
std::string relay_answer(std::int64_t id, bool ok, const nlohmann::json& value)
{
    // For id 7, success and value "x" this gives {"id":7,"ok":true,"value":"x"}.
    return answer_text(nlohmann::json{{"id", id}, {"ok", ok}, {"value", value}});
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text)
{
    // The answer travels to the page as one JavaScript string, the JSON text.
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace

IpcCarriers::IpcCarriers(std::string invoke_key, app::BackendDelegate& delegate, WindowLookup window_of,
                         MainThreadPost post)
    : m_invoke_key(std::move(invoke_key)),
      m_delegate(delegate),
      m_window_of(std::move(window_of)),
      m_post(std::move(post))
{
}

void IpcCarriers::register_schemes(WebKitWebContext* context)
{
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    const std::string ipc_scheme(ipc::kIpcScheme);
    const std::string app_scheme(access::kAppProtocolScheme);
    // Both handlers get `this` with no destroy notify, so the carriers must outlive the context's
    // use of these schemes.
    webkit_web_context_register_uri_scheme(context, ipc_scheme.c_str(), on_ipc_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), on_app_protocol_request, this, nullptr);
    for (const std::string& scheme : {ipc_scheme, app_scheme}) {
        // Marking both schemes secure and CORS-enabled is what lets pages fetch them and receive
        // the Access-Control headers set in respond.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
}

void IpcCarriers::on_ipc_request(WebKitURISchemeRequest* request, gpointer self) noexcept
{
    static_cast<IpcCarriers*>(self)->handle_request(request);
}

// The application protocol serves the application's own pages from its asset set, which is empty.
void IpcCarriers::on_app_protocol_request(WebKitURISchemeRequest* request, gpointer) noexcept
{
    // Every request on this scheme fails with not-found, since no asset exists.
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// A held request keeps a reference and is never finished, so the page's call stays pending instead
// of being told it was dropped.
void IpcCarriers::hold_unanswered(WebKitURISchemeRequest* request, std::size_t body_bytes)
{
    if (body_bytes > kMaxUnansweredBytes)
        return;  // let go at once: holding it would let one call take more than the bound
    m_unanswered.push_back(Unanswered{GObjectPtr<WebKitURISchemeRequest>::retain(request), body_bytes});
    m_unanswered_bytes += body_bytes;
    // Evicts oldest first until both bounds hold: with 7 MiB held and a 2 MiB body arriving, the
    // total reaches 9 MiB and old entries go until it is 8 MiB or less; a 4097th call evicts the
    // first.
    while (m_unanswered.size() > kMaxUnanswered || m_unanswered_bytes > kMaxUnansweredBytes) {
        m_unanswered_bytes -= m_unanswered.front().body_bytes;
        m_unanswered.pop_front();
    }
}

void IpcCarriers::handle_request(WebKitURISchemeRequest* request)
{
    // Everything but the body decides first: a dropped or refused call is never read or parsed.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const auto origin = header(headers, "Origin");
    // With no Origin header the answer allows any origin.
    const std::string allow_origin(origin.value_or("*"));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const ipc::PostHead post{
        .method = method ? method : "GET",
        .path = path ? path : "",
        .origin = origin,
        .invoke_key = header(headers, std::string(ipc::kInvokeKeyHeader).c_str()),
        .content_type = header(headers, "Content-Type"),
    };
    // The head alone sorts the request into preflight, dropped, refused, malformed or an admitted
    // call, checked below in that order.
    auto reading = ipc::read_post_head(post, m_invoke_key);

    if (std::holds_alternative<ipc::Preflight>(reading)) {
        respond(request, 204, "No Content", "", allow_origin, true);
        return;
    }
    if (const auto* dropped = std::get_if<ipc::DroppedCall>(&reading)) {
        std::fprintf(stderr, "%s\n", ipc::dropped_call_line(*dropped).c_str());
        auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
        // Only the length is asked for, never the bytes; an unknown length counts as
        // kMaxUnansweredBytes + 1 so such a call is never held, and a missing body counts as zero.
        hold_unanswered(request, body ? stream_length(body.get()).value_or(kMaxUnansweredBytes + 1) : 0);
        return;
    }
    if (const auto* refused = std::get_if<ipc::RefusedCall>(&reading)) {
        respond(request, 400, "Bad Request", answer_text(refused->message), allow_origin);
        return;
    }
    if (const auto* malformed = std::get_if<ipc::MalformedCall>(&reading)) {
        respond(request, 400, "Bad Request", answer_text(malformed->reason), allow_origin);
        return;
    }
    auto& head = std::get<ipc::CallHead>(reading);
    // The view is retained so the window can be looked up again after the worker hop, when the
    // request may no longer point to a live window.
    auto view = GObjectPtr<WebKitWebView>::retain(webkit_uri_scheme_request_get_web_view(request));
    WebviewWindow* window = m_window_of(view.get());
    if (!window) {
        respond(request, 400, "Bad Request", answer_text("the calling web view belongs to no window"), allow_origin);
        return;
    }
    // The delegate can refuse by key and page before any byte of the body is read.
    if (auto refusal = m_delegate.command_call_refusal(*window, head.key, head.page)) {
        respond(request, 400, "Bad Request", answer_text(*refusal), allow_origin);
        return;
    }

    // Admitted: the body is read and parsed off the main thread, and the call dispatched back on it.
    struct Reading {
        GObjectPtr<GInputStream> stream;
        ipc::CallHead head;
        GObjectPtr<WebKitWebView> view;
        std::optional<ipc::CallReading> call;
    };
    // The job is shared between the worker and the completion: the worker fills `call`, and the
    // completion reads it only after the work has finished.
    auto job = std::make_shared<Reading>(
        Reading{GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request)),
                std::move(head),
                std::move(view),
                {}});
    // Shared so that the completion and the resolver both keep the request alive until its answer
    // is sent.
    auto held =
        std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(GObjectPtr<WebKitURISchemeRequest>::retain(request));
    run_off_main(
        [job] {
            // Raw bytes stay bytes; text is read into a string its largest value can take over.
            if (job->head.body_kind == ipc::BodyKind::Bytes) {
                auto body = read_body<std::vector<std::uint8_t>>(job->stream.get());
                job->stream = {};
                job->call = ipc::complete_call(std::move(job->head), std::move(body));
            } else {
                auto body = read_body<std::string>(job->stream.get());
                job->stream = {};
                job->call = ipc::complete_call(std::move(job->head), std::move(body));
            }
        },
        [this, alive = std::weak_ptr<int>(m_alive), job, held, allow_origin] {
            // The weak pointer expires once m_alive is released, so a completion arriving after
            // that never touches `this`.
            if (alive.expired())
                return;
            if (const auto* refused = std::get_if<ipc::RefusedCall>(&*job->call)) {
                respond(held->get(), 400, "Bad Request", answer_text(refused->message), allow_origin);
                return;
            }
            // Looked up again because the window may have closed while the body was parsed.
            WebviewWindow* window = m_window_of(job->view.get());
            if (!window) {
                respond(held->get(), 400, "Bad Request", answer_text("the calling web view belongs to no window"),
                        allow_origin);
                return;
            }
            // The value becomes text when the resolver is called, and the answer is sent from the
            // main loop through post: 200 on success, 400 otherwise.
            app::InvokeResolver resolver([held, allow_origin, post = m_post](bool ok, const nlohmann::json& value) {
                post([held, allow_origin, ok, text = answer_text(value)] {
                    respond(held->get(), ok ? 200 : 400, ok ? "OK" : "Bad Request", text, allow_origin);
                });
            });
            // Any reading that was not refused is taken to hold an IpcCall.
            m_delegate.on_command_call(*window, std::move(std::get<ipc::IpcCall>(*job->call)), std::move(resolver));
        });
}

void IpcCarriers::attach(WebKitUserContentManager* content, WebviewWindow& window)
{
    const std::string handler(ipc::kMessageHandlerName);
    const std::string world(ipc::kRelayWorldName);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
    struct Binding {
        IpcCarriers* carriers;
        WebviewWindow* window;
    };
    const std::string signal = "script-message-with-reply-received::" + handler;
    // The Binding is freed by the closure's destroy notify when the handler is disconnected or the
    // content manager goes.
    g_signal_connect_data(
        content, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) noexcept -> gboolean {
            auto* binding = static_cast<Binding*>(data);
            binding->carriers->handle_relay_message(*binding->window, value, reply);
            // TRUE marks the message handled even where handle_relay_message returned without
            // replying.
            return TRUE;
        }),
        new Binding{this, &window}, [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
        GConnectFlags(0));
}

void IpcCarriers::handle_relay_message(WebviewWindow& window, JSCValue* value, WebKitScriptMessageReply* reply)
{
    if (!jsc_value_is_object(value))
        return;  // not the relay's: left without an answer
    // Any of the three may be nullopt; read_relay_head decides what a missing one means.
    const auto key = string_property(value, "key");
    const auto href = string_property(value, "href");
    auto request = string_property(value, "request");
    // Before the page has an address the view returns null, which is passed on as nullopt.
    const char* view_address = webkit_web_view_get_uri(window.web_view());
    const ipc::RelayMessage message{key, href, request};
    auto reading = ipc::read_relay_head(message, m_invoke_key,
                                        view_address ? std::optional<std::string_view>(view_address) : std::nullopt);
    // Dropped and malformed messages are only logged; the page gets no reply.
    if (const auto* dropped = std::get_if<ipc::DroppedCall>(&reading)) {
        std::fprintf(stderr, "%s\n", ipc::dropped_call_line(*dropped).c_str());
        return;
    }
    if (const auto* malformed = std::get_if<ipc::MalformedCall>(&reading)) {
        std::fprintf(stderr, "%s\n", ipc::malformed_call_line(*malformed).c_str());
        return;
    }
    JSCContext* context = jsc_value_get_context(value);
    if (const auto* refused = std::get_if<ipc::RefusedCall>(&reading)) {
        // A refusal that came before an id could be read answers with id 0.
        reply_with(reply, context, relay_answer(refused->relay_id.value_or(0), false, refused->message));
        return;
    }
    auto& head = std::get<ipc::CallHead>(reading);
    const std::int64_t id = head.relay_id.value_or(0);
    if (auto refusal = m_delegate.command_call_refusal(window, head.key, head.page)) {
        reply_with(reply, context, relay_answer(id, false, *refusal));
        return;
    }
    // Held owns one reference to the reply and one to its context, shared by the completion and
    // the resolver; copies are deleted so the reply is unreferenced exactly once.
    struct Held {
        Held(WebKitScriptMessageReply* r, JSCContext* c)
            : reply(webkit_script_message_reply_ref(r)), context(GObjectPtr<JSCContext>::retain(c))
        {
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { webkit_script_message_reply_unref(reply); }
        WebKitScriptMessageReply* reply;
        GObjectPtr<JSCContext> context;
    };
    auto held = std::make_shared<Held>(reply, context);
    struct Reading {
        std::string request;
        ipc::CallHead head;
        GObjectPtr<WebKitWebView> view;
        std::optional<ipc::CallReading> call;
    };
    auto job = std::make_shared<Reading>(
        Reading{std::move(*request), std::move(head), GObjectPtr<WebKitWebView>::retain(window.web_view()), {}});
    run_off_main(
        [job] {
            // The header goes; the arguments keep the request's buffer.
            const std::size_t header = job->request.size() - ipc::relay_arguments(job->request).size();
            job->request.erase(0, header);
            job->call = ipc::complete_call(std::move(job->head), std::move(job->request));
        },
        [this, alive = std::weak_ptr<int>(m_alive), job, held, id] {
            if (alive.expired())
                return;
            if (const auto* refused = std::get_if<ipc::RefusedCall>(&*job->call)) {
                reply_with(held->reply, held->context.get(), relay_answer(id, false, refused->message));
                return;
            }
            WebviewWindow* window = m_window_of(job->view.get());
            if (!window)
                return;  // the window is gone, and its page with it
            // The reply is built as text when resolved and returned to the page from the main
            // loop, carrying the same id as the request.
            app::InvokeResolver resolver([held, id, post = m_post](bool ok, const nlohmann::json& answer) {
                post([held, text = relay_answer(id, ok, answer)] {
                    reply_with(held->reply, held->context.get(), text);
                });
            });
            m_delegate.on_command_call(*window, std::move(std::get<ipc::IpcCall>(*job->call)), std::move(resolver));
        });
}

}  // namespace vildra::gtk

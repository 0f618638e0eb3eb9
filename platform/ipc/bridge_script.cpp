// The page-side bridge and the relay as script text, with the shared names filled in.
#include "platform/ipc/bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "platform/ipc/bridge_name.hpp"
#include "platform/ipc/ipc_protocol.hpp"

namespace vildra::ipc {

namespace {

// A JavaScript string literal for `text` (JSON's string syntax is a subset of JavaScript's).
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The bridge keeps its own references to what it calls, so that a page replacing fetch, JSON or
// dispatchEvent later cannot see or alter the calls. Every promise settles only when the native side
// answers: a call it drops (a wrong invoke key) stays pending and is never sent again.
constexpr std::string_view kBridgeBody = R"js(
  if (Object.prototype.hasOwnProperty.call(window, NAME)) return;
  const fetchCall = window.fetch ? window.fetch.bind(window) : null;
  const stringify = JSON.stringify, parse = JSON.parse;
  const toChars = String.fromCharCode, btoaCall = window.btoa.bind(window);
  const doc = document, isTop = window === window.top;
  const addListener = EventTarget.prototype.addEventListener, dispatch = EventTarget.prototype.dispatchEvent;
  const pending = new Map();
  let lastId = 0;

  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const bytesOf = (v) => v instanceof ArrayBuffer
    ? new Uint8Array(v.slice(0))
    : new Uint8Array(v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength));
  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += toChars.apply(null, bytes.subarray(i, i + 0x8000));
    return btoaCall(text);
  }

  if (isTop) {
    addListener.call(doc, ANSWER_EVENT, (event) => {
      if (typeof event.detail !== 'string') return;
      let answer;
      try { answer = parse(event.detail); } catch (_) { return; }
      const call = pending.get(answer.id);
      if (!call) return;
      pending.delete(answer.id);
      if (answer.ok) call.resolve(answer.value); else call.reject(answer.value);
    });
  }

  function relay(cmd, args, resolve, reject) {
    if (!isTop) {
      reject('the command could not be delivered from this frame');
      return;
    }
    const id = ++lastId;
    const request = { id: id, cmd: cmd, key: KEY };
    if (isBytes(args)) request.bytes = base64(bytesOf(args)); else request.json = args === undefined ? {} : args;
    pending.set(id, { resolve: resolve, reject: reject });
    dispatch.call(doc, new CustomEvent(REQUEST_EVENT, { detail: stringify(request) }));
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      let init;
      try {
        const bytes = isBytes(args);
        init = {
          method: 'POST',
          body: bytes ? bytesOf(args) : stringify(args === undefined ? {} : args),
          headers: { 'Content-Type': bytes ? BYTES_TYPE : JSON_TYPE, [KEY_HEADER]: KEY },
        };
        cmd = String(cmd);
        if (!fetchCall) { relay(cmd, args, resolve, reject); return; }
        fetchCall(BASE + encodeURIComponent(cmd), init).then(
          (response) => response.text().then((text) => {
            const value = text === '' ? null : parse(text);
            if (response.ok) resolve(value); else reject(value);
          }, reject),
          () => relay(cmd, args, resolve, reject));
      } catch (error) {
        reject(error);
      }
    });
  }

  Object.defineProperty(window, NAME, {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false, configurable: false, writable: false,
  });
)js";

// The relay sees only strings from the page world and sends its own frame's address with each one.
constexpr std::string_view kRelayBody = R"js(
  const handler = window.webkit.messageHandlers[HANDLER];
  document.addEventListener(REQUEST_EVENT, (event) => {
    if (typeof event.detail !== 'string') return;
    const message = JSON.stringify({ request: event.detail, href: window.location.href });
    handler.postMessage(message).then((answer) => {
      if (typeof answer === 'string') document.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail: answer }));
    }, () => {});
  });
)js";

}  // namespace

std::string page_bridge_script(std::string_view invoke_key_text)
{
    std::string script = "(function () {\n  'use strict';\n";
    script += "  const NAME = " + js_string(kBridgeObjectName) + ";\n";
    script += "  const KEY = " + js_string(invoke_key_text) + ";\n";
    script += "  const KEY_HEADER = " + js_string(kInvokeKeyHeader) + ";\n";
    script += "  const BASE = " + js_string(std::string(kIpcScheme) + "://localhost/") + ";\n";
    script += "  const JSON_TYPE = " + js_string(kJsonContentType) + ";\n";
    script += "  const BYTES_TYPE = " + js_string(kBytesContentType) + ";\n";
    script += "  const REQUEST_EVENT = " + js_string(kRelayRequestEvent) + ";\n";
    script += "  const ANSWER_EVENT = " + js_string(kRelayAnswerEvent) + ";\n";
    script += kBridgeBody;
    script += "})();\n";
    return script;
}

std::string relay_script()
{
    std::string script = "(function () {\n  'use strict';\n";
    script += "  const HANDLER = " + js_string(kMessageHandlerName) + ";\n";
    script += "  const REQUEST_EVENT = " + js_string(kRelayRequestEvent) + ";\n";
    script += "  const ANSWER_EVENT = " + js_string(kRelayAnswerEvent) + ";\n";
    script += kRelayBody;
    script += "})();\n";
    return script;
}

}  // namespace vildra::ipc

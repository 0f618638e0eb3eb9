// The page-side bridge and the relay as script text, with the shared names filled in.
#include "platform/ipc/bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "platform/ipc/bridge_name.hpp"
#include "platform/ipc/ipc_protocol.hpp"

namespace vildra::ipc {

namespace {

// A JavaScript string literal for `text` (JSON's string syntax is a subset of JavaScript's).
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The bridge keeps its own references to what it calls, so that a page replacing fetch, JSON,
// CustomEvent or dispatchEvent later cannot see or alter the calls. The invoke key is held only in
// this closure and in objects without a prototype that go straight to the saved fetch: no getter or
// conversion hook a page installs on a prototype ever runs with one of them. The relay's DOM event
// carries no key; the isolated relay world adds it. Every promise settles only when the native side
// answers: a call it drops (a wrong invoke key) stays pending and is never sent again.
constexpr std::string_view kBridgeBody = R"js(
  if (Object.prototype.hasOwnProperty.call(window, NAME)) return;
  const fetchCall = window.fetch ? window.fetch.bind(window) : null;
  const stringify = JSON.stringify, parse = JSON.parse, encode = encodeURIComponent;
  const bare = Object.create.bind(Object, null), freeze = Object.freeze, defineProperty = Object.defineProperty;
  const toChars = String.fromCharCode, btoaCall = window.btoa.bind(window);
  const SavedPromise = Promise, SavedEvent = CustomEvent, SavedMap = Map, SavedUint8Array = Uint8Array;
  const SavedArrayBuffer = ArrayBuffer, isView = ArrayBuffer.isView, sliceBuffer = ArrayBuffer.prototype.slice;
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  const doc = document, isTop = window === window.top;
  const addListener = EventTarget.prototype.addEventListener, dispatch = EventTarget.prototype.dispatchEvent;
  const pending = new SavedMap();
  let lastId = 0;

  // A plain record without a prototype, filled from [name, value] pairs.
  function record(pairs) {
    const out = bare();
    for (let i = 0; i < pairs.length; i++) out[pairs[i][0]] = pairs[i][1];
    return out;
  }
  const isBytes = (v) => v instanceof SavedArrayBuffer || isView(v);
  const bytesOf = (v) => v instanceof SavedArrayBuffer
    ? new SavedUint8Array(sliceBuffer.call(v, 0))
    : new SavedUint8Array(sliceBuffer.call(v.buffer, v.byteOffset, v.byteOffset + v.byteLength));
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
      const call = mapGet.call(pending, answer.id);
      if (!call) return;
      mapDelete.call(pending, answer.id);
      if (answer.ok) call.resolve(answer.value); else call.reject(answer.value);
    });
  }

  // The relay's request text: a flat header, a line feed, then the arguments (JSON or base64 text).
  function relay(cmd, bytes, text, resolve, reject) {
    if (!isTop) {
      reject('the command could not be delivered from this frame');
      return;
    }
    const id = ++lastId;
    const header = record(bytes ? [['id', id], ['cmd', cmd], ['bytes', true]] : [['id', id], ['cmd', cmd]]);
    mapSet.call(pending, id, record([['resolve', resolve], ['reject', reject]]));
    dispatch.call(doc, new SavedEvent(REQUEST_EVENT, record([['detail', stringify(header) + '\n' + text]])));
  }

  function invoke(cmd, args) {
    return new SavedPromise((resolve, reject) => {
      try {
        const bytes = isBytes(args);
        const body = bytes ? bytesOf(args) : stringify(args === undefined ? {} : args);
        cmd = String(cmd);
        const fallback = () => relay(cmd, bytes, bytes ? base64(body) : body, resolve, reject);
        if (!fetchCall) { fallback(); return; }
        const headers = record([['Content-Type', bytes ? BYTES_TYPE : JSON_TYPE], [KEY_HEADER, KEY]]);
        const init = record([['method', 'POST'], ['body', body], ['headers', headers]]);
        fetchCall(BASE + encode(cmd), init).then(
          (response) => response.text().then((text) => {
            const value = text === '' ? null : parse(text);
            if (response.ok) resolve(value); else reject(value);
          }, reject),
          fallback);
      } catch (error) {
        reject(error);
      }
    });
  }

  defineProperty(window, NAME, {
    value: freeze({ invoke: invoke }),
    enumerable: false, configurable: false, writable: false,
  });
)js";

// The relay, in its isolated world, sees only strings from the page world. It adds the invoke key
// and its own frame's address to each request, so the page-visible event never needs the key.
constexpr std::string_view kRelayBody = R"js(
  const handler = window.webkit.messageHandlers[HANDLER];
  document.addEventListener(REQUEST_EVENT, (event) => {
    if (typeof event.detail !== 'string') return;
    handler.postMessage({ key: KEY, href: window.location.href, request: event.detail }).then((answer) => {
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

std::string relay_script(std::string_view invoke_key_text)
{
    std::string script = "(function () {\n  'use strict';\n";
    script += "  const KEY = " + js_string(invoke_key_text) + ";\n";
    script += "  const HANDLER = " + js_string(kMessageHandlerName) + ";\n";
    script += "  const REQUEST_EVENT = " + js_string(kRelayRequestEvent) + ";\n";
    script += "  const ANSWER_EVENT = " + js_string(kRelayAnswerEvent) + ";\n";
    script += kRelayBody;
    script += "})();\n";
    return script;
}

}  // namespace vildra::ipc

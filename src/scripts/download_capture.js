// Download capture: downloads the page builds inside itself (an anchor with a `download` attribute and a
// blob: or data: address) are fetched here and handed, as base64, to the native save_download command.
// The web view would otherwise lose the page's file name (data:) or drop the download (blob:).
// The slot in internals() receives the bridge object's name as a string literal at build time.
(function () {
  // Read each time: the bridge object may come later or go away.
  var internals = function () {
    return window[@BRIDGE_OBJECT_NAME@];
  };

  var capturable = function (el) {
    if (!(el instanceof HTMLAnchorElement)) return false;
    if (!el.hasAttribute('download')) return false;
    if (!/^(blob:|data:)/.test(el.href)) return false;
    var ipc = internals();
    if (!ipc) return false;
    return typeof ipc.invoke === 'function';
  };

  var save = async function (a) {
    var name = a.getAttribute('download') || 'vildra-download';
    try {
      var response = await fetch(a.href);
      var bytes = new Uint8Array(await response.arrayBuffer());
      // One fromCharCode call per CHUNK bytes stays below the engine's limit on arguments.
      var CHUNK = 0x8000;
      var text = '';
      for (var i = 0; i < bytes.length; i += CHUNK) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
      }
      await internals().invoke('save_download', { name: name, data: btoa(text) });
    } catch (err) {
      console.error('[vildra] save failed', err);
    }
  };

  // An anchor made with createElement and clicked without being attached: its click event would never
  // reach the window.
  var originalClick = HTMLElement.prototype.click;
  HTMLElement.prototype.click = function () {
    if (capturable(this)) {
      save(this);
      return;
    }
    return originalClick.apply(this, arguments);
  };

  // Libraries that fire a synthetic mouse event at the anchor.
  var originalDispatch = EventTarget.prototype.dispatchEvent;
  EventTarget.prototype.dispatchEvent = function (ev) {
    if (ev && ev.type === 'click' && capturable(this)) {
      save(this);
      return true;
    }
    return originalDispatch.apply(this, arguments);
  };

  // A user's click on an attached link, taken before the page's own listeners see it.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var path = e.composedPath();
    var a = null;
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node instanceof Node && node.nodeName.toUpperCase() === 'A') {
        a = node;
        break;
      }
    }
    if (!a || !capturable(a)) return;
    e.preventDefault();
    e.stopPropagation();
    save(a);
  }, true);
})();

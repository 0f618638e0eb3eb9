// Sends links meant for a new window to the native side, which opens them with the default handler.
// The build puts the bridge object's name, as a string literal, into the call at the end.
(function (bridgeName) {
  'use strict';
  const bridge = window[bridgeName];
  if (!bridge || typeof bridge.invoke !== 'function') {
    return;  // a frame without the bridge keeps the web view's own handling of its links
  }
  // Taken now, at document start, before any script of the page can replace them.
  const invoke = bridge.invoke.bind(bridge);
  const ParsedUrl = window.URL;
  const ElementType = window.Element;
  const kHtml = 'http://www.w3.org/1999/xhtml';
  const kSchemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function isLink(node) {
    return node instanceof ElementType && node.namespaceURI === kHtml &&
           (node.localName === 'a' || node.localName === 'area') && node.hasAttribute('href');
  }

  // The link the click landed on or inside, also across shadow roots.
  function linkOf(event) {
    const path = event.composedPath();
    for (const node of path) {
      if (isLink(node)) {
        return node;
      }
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    const link = linkOf(event);
    if (link === null) {
      return;
    }
    // Browsing-context keywords compare ASCII case-insensitively, as the web view compares them.
    const newWindow = String(link.target).toLowerCase() === '_blank';
    if (!newWindow && !event.ctrlKey && !event.shiftKey) {
      return;
    }
    const address = link.href;
    let scheme;
    try {
      scheme = new ParsedUrl(address).protocol;
    } catch (error) {
      return;
    }
    if (!kSchemes.includes(scheme)) {
      return;
    }
    event.preventDefault();
    try {
      Promise.resolve(invoke('plugin:opener|open_url', { url: address })).catch(function () {});
    } catch (error) {
      // The click is taken either way; a refused or failed open shows nothing.
    }
  });
})(@BRIDGE_OBJECT_NAME@);

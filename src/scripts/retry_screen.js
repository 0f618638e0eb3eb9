// Retry screen: a page whose body still has no child element 6000 ms after it started is replaced by a
// local screen saying the site cannot be reached, with a button that loads the site root again.
// The slot in the button's onclick attribute receives the site root, escaped for the single-quoted
// string it stands in, before the script is added to the web view.
(function () {
  // Blank and internal pages draw nothing on purpose.
  if (location.protocol === 'about:') return;
  setTimeout(function () {
    var alive = !!document.body && document.body.children.length > 0;
    if (alive) return;
    document.documentElement.innerHTML =
      '<head><meta charset="utf-8"><style>' +
      'body{margin:0;display:flex;align-items:center;justify-content:center;height:100vh;' +
      'background:#F6F1E3;font:15px/1.6 -apple-system,"PingFang SC","Microsoft YaHei",sans-serif;' +
      'color:#57534E}' +
      '.c{text-align:center;max-width:26em;padding:0 24px}' +
      'h1{font-size:17px;color:#1C1917;margin:0 0 8px}' +
      'button{margin-top:18px;border:0;border-radius:10px;background:#F09135;color:#fff;font-size:14px;' +
      'font-weight:600;padding:10px 22px;cursor:pointer}' +
      'button:hover{background:#D9802A}' +
      '</style></head>' +
      '<body><div class="c">' +
      '<h1>Can\u2019t reach Vildra / 无法连接到 Vildra</h1>' +
      '<p>Check your connection, then try again.<br>请检查网络连接后重试。</p>' +
      '<button onclick="location.href=\'@SITE_URL@\'">Retry \u00b7 重试</button>' +
      '</div></body>';
  }, 6000);
})();

// Tells the page which window and which web view it runs in.
Object.defineProperty(window.__FENRA_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __TEMPLATE_window_label__ },
    currentWebview: { label: __TEMPLATE_webview_label__ },
  },
});

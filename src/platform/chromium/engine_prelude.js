// The engine's own page script, installed before every other script in every document of a web view. It
// provides the host channel that pages of this engine expect, window.chrome.webview.postMessage, on top of
// a DevTools binding, and the engine's window handling: window.open yields no window (the host is told of
// the request) and window.close asks the host to close the web view. The host decides from the engine's own
// records which frame a message came from; nothing the page passes here names the sender.
//
// It is called with the binding's name. Every call of the binding carries one letter for its kind
// (m: a message, o: a window request, c: a close request) followed by the text.
(bindingName) => {
    const binding = globalThis[bindingName];
    if (typeof binding !== 'function') {
        return;
    }
    // The page keeps only the channel below, not the raw binding.
    delete globalThis[bindingName];
    const send = (kind, text) => binding(kind + text);

    const webview = Object.freeze({
        postMessage(message) {
            // Only text reaches the host; anything else would be dropped there.
            if (typeof message === 'string') {
                send('m', message);
            }
        },
    });
    if (typeof window.chrome !== 'object' || window.chrome === null) {
        Object.defineProperty(window, 'chrome', { value: {}, writable: true, configurable: true });
    }
    Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });

    Object.defineProperty(window, 'open', {
        value: function open(url) {
            let target = 'about:blank';
            if (url !== undefined && url !== null && String(url) !== '') {
                try {
                    target = new URL(String(url), document.baseURI).href;
                } catch {
                    target = String(url);
                }
            }
            send('o', target);
            return null;
        },
        writable: true,
        configurable: true,
    });
    Object.defineProperty(window, 'close', {
        value: function close() {
            send('c', '');
        },
        writable: true,
        configurable: true,
    });
}

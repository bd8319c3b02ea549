// Hands a document of an allowed origin its web view's direct route, once: the transport takes it with
// `__FENRA_DIRECT_ROUTE__()` while the shell's scripts run, before any script of the page. The returned
// function sends a request meant for `prefix` to the route's listener instead, with the web view's key.
// `fetch` and `Headers` are the document's own, taken here, so that a page replacing them later sees
// neither the key nor the route's requests.
//
// It is called with the route's base URL, the key, the prefix and the allowed origins.
(base, key, prefix, origins) => {
    if (!origins.includes(globalThis.location.origin)) {
        return;
    }
    const send = globalThis.fetch.bind(globalThis);
    const HeadersOf = globalThis.Headers;
    const route = (url, init) => {
        if (typeof url !== 'string' || !url.startsWith(prefix)) {
            return Promise.reject(new TypeError('not a request of the direct route'));
        }
        const headers = new HeadersOf(init.headers);
        headers.set('Orv-Route-Key', key);
        return send(base + url.slice(prefix.length), {
            method: init.method,
            body: init.body,
            headers,
            mode: 'cors',
            credentials: 'omit',
            cache: 'no-store',
            redirect: 'error',
        });
    };
    Object.defineProperty(globalThis, '__FENRA_DIRECT_ROUTE__', {
        value: function take() {
            delete globalThis.__FENRA_DIRECT_ROUTE__;
            return route;
        },
        configurable: true,
    });
}

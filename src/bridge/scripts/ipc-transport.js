// Carries page calls to the native side. A call goes as a POST to the IPC scheme until one such request
// fails; from then on every call of the document goes as a text message through `window.ipc`.
//
// The invoke key stays inside this closure: no global object holds it and no published function's source
// text contains it. The operating-system name and the channel fetch command are held beside it, as every
// value the shell renders for the transport is; this transport sends every command the same way on every
// system.
(function () {
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;
  let customProtocolIpcFailed = false;

  // Large bodies go by the web view's direct route where the engine offers one: a socket of the shell's
  // instead of the engine's request interception, several times quicker for them (small calls are quicker
  // intercepted). A request the route refuses, or a route that is gone, fails before anything ran: that
  // call, and every later one of the document, then goes by the scheme as any other. Only a few go by the
  // route at once, as the engine gives a page only so many connections to one host.
  const takeDirectRoute = window.__FENRA_DIRECT_ROUTE__;
  const directRoute = typeof takeDirectRoute === 'function' ? takeDirectRoute() : null;
  const directRouteMinimum = 64 * 1024;
  const directRouteLimit = 16;
  let directRouteFailed = false;
  let directRouteCalls = 0;

  function requestByScheme(url, init, size) {
    if (!directRoute || directRouteFailed || directRouteCalls >= directRouteLimit || size < directRouteMinimum) {
      return fetch(url, init);
    }
    directRouteCalls += 1;
    return directRoute(url, init).then(
      (response) => {
        directRouteCalls -= 1;
        return response;
      },
      () => {
        directRouteCalls -= 1;
        directRouteFailed = true;
        return fetch(url, init);
      }
    );
  }

  // Binary data travels as it is and a plain array as the bytes it lists (handed to fetch as it is, an
  // array would go out as its text, "1,2,3"); everything else as JSON text.
  function encodePayload(data) {
    if (Array.isArray(data)) {
      return { contentType: 'application/octet-stream', data: new Uint8Array(data) };
    }
    if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) {
      return { contentType: 'application/octet-stream', data };
    }
    const text = JSON.stringify(data, (_key, value) => {
      if (value instanceof Map) {
        return Object.fromEntries(value.entries());
      }
      if (value instanceof Uint8Array) {
        return Array.from(value);
      }
      if (value instanceof ArrayBuffer) {
        return Array.from(new Uint8Array(value));
      }
      if (typeof value === 'object' && value !== null && '__FENRA_TO_IPC_KEY__' in value) {
        return value.__FENRA_TO_IPC_KEY__();
      }
      return value;
    });
    return { contentType: 'application/json', data: text };
  }

  function readBody(response) {
    const contentType = (response.headers.get('content-type') || '').split(',')[0];
    switch (contentType) {
      case 'application/json':
        return response.json();
      case 'text/plain':
        return response.text();
      default:
        return response.arrayBuffer();
    }
  }

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = encodePayload(payload);
    const headers = new Headers((options && options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('Fenra-Callback', String(callback));
    headers.set('Fenra-Error', String(error));
    headers.set('Fenra-Invoke-Key', invokeKey);

    const size = typeof data === 'string' ? data.length : data.byteLength;
    requestByScheme(window.__FENRA_INTERNALS__.convertFileSrc(cmd, 'ipc'), { method: 'POST', body: data, headers }, size)
      .then((response) => {
        const target = response.headers.get('Fenra-Response') === 'ok' ? callback : error;
        return readBody(response).then((value) => [target, value]);
      })
      .then(
        ([target, value]) => {
          window.__FENRA_INTERNALS__.runCallback(target, value);
        },
        (failure) => {
          console.warn('IPC custom protocol failed, Fenra will now use the postMessage interface instead', failure);
          customProtocolIpcFailed = true;
          sendByMessage(message);
        }
      );
  }

  function sendByMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const { data } = encodePayload({
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
      __FENRA_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  function postMessage(message) {
    if (customProtocolIpcFailed) {
      sendByMessage(message);
    } else {
      sendByScheme(message);
    }
  }

  Object.defineProperty(window.__FENRA_INTERNALS__, 'postMessage', { value: postMessage });
})();

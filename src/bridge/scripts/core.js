// URL building, the registry of numbered callbacks through which every native reply arrives, and `invoke`,
// which turns a call into one message for the native side and a promise for its outcome.
(function () {
  const osName = __TEMPLATE_os_name__;
  const protocolScheme = __TEMPLATE_protocol_scheme__;
  const internals = window.__FENRA_INTERNALS__;
  const callbacks = new Map();

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  // On Windows the engine reaches local schemes only through http(s)://<scheme>.localhost/. Engines that
  // let the shell register a scheme of its own (the other systems' web views) load <scheme>://localhost/.
  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  }

  function transformCallback(callback, once = false) {
    // A random id that no registered callback has: with many calls under way a 32-bit draw repeats now and
    // then (10,000 calls hold 20,000 ids: about one run in twenty), and a repeat would hand one call's
    // answer to another.
    let id;
    do {
      id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    callbacks.set(id, (data) => {
      if (once) {
        callbacks.delete(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[FENRA] Couldn't find callback id ${id}. This can happen when the page was reloaded while the ` +
          'native side was still running an asynchronous operation.'
      );
    }
  }

  // Calls made before `ipc` exists wait in this queue. One wait per document polls for `ipc` and then sends
  // them all, in the order they were made; later calls find `ipc` and go at once.
  const pendingSends = [];
  let waitStarted = false;

  function hasIpc() {
    return typeof window.__FENRA_INTERNALS__.ipc === 'function';
  }

  function send(message) {
    if (hasIpc()) {
      window.__FENRA_INTERNALS__.ipc(message);
      return;
    }
    pendingSends.push(() => window.__FENRA_INTERNALS__.ipc(message));
    if (waitStarted) {
      return;
    }
    waitStarted = true;
    const timer = setInterval(() => {
      if (!hasIpc()) {
        return;
      }
      clearInterval(timer);
      for (const sendNow of pendingSends.splice(0)) {
        sendNow();
      }
    }, 50);
  }

  // Whichever of the two callbacks runs first settles the promise and removes the other one.
  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((response) => {
        resolve(response);
        callbacks.delete(error);
      }, true);
      const error = transformCallback((failure) => {
        reject(failure);
        callbacks.delete(callback);
      }, true);
      send({ cmd, callback, error, payload, options });
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();

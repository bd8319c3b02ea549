// Publishes the IPC pattern descriptor, frozen at every depth so that no page script can alter it.
(function () {
  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name];
      if (typeof value === 'object' && value !== null) {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  Object.defineProperty(window.__FENRA_INTERNALS__, '__FENRA_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__),
  });
})();

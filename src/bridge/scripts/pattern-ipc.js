// The single entry through which `invoke` reaches the transport. The brownfield pattern, the only one this
// shell has, hands every message to the transport unchanged.
(function () {
  function ipc(message) {
    window.__FENRA_INTERNALS__.postMessage(message);
  }

  Object.defineProperty(window.__FENRA_INTERNALS__, 'ipc', { value: Object.freeze(ipc) });
})();

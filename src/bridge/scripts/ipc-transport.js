// Transport of page calls to the native side. The invoke key stays inside this closure: no global object
// holds it and no published function's source text contains it.
(function () {
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  function postMessage(message) {
    if (typeof window.ipc === 'undefined' || typeof window.ipc.postMessage !== 'function') {
      return;
    }
    window.ipc.postMessage(JSON.stringify(Object.assign({}, message, { invokeKey: invokeKey })));
  }

  Object.defineProperty(window.__FENRA_INTERNALS__, 'postMessage', { value: postMessage });
  void osName;
  void fetchChannelDataCommand;
})();

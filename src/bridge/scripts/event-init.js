// Defines the function that the native side's emit script calls to hand one event to the page's listeners.
// The listener records live in the object that the native listen script creates on first use.
(function () {
  const functionName = __TEMPLATE_event_function_name__;
  const listenerObjectName = __TEMPLATE_listener_object_name__;

  function deliver(eventData, ids) {
    const listeners = (window[listenerObjectName] && window[listenerObjectName][eventData.event]) || [];
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        window.__FENRA_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    }
  }

  Object.defineProperty(window, functionName, { value: deliver });
})();

// Lets the page drop the callback of one of its event listeners before it asks the native side to forget
// the listener. The listener record stays, so a delivery already on its way finds no callback to run.
const listenerObjectName = __TEMPLATE_listener_object_name__;

function unregisterListener(event, eventId) {
  const listeners = window[listenerObjectName] && window[listenerObjectName][event];
  const listener = listeners && listeners[eventId];
  if (listener) {
    window.__FENRA_INTERNALS__.unregisterCallback(listener.handlerId);
  }
}

Object.defineProperty(window, '__FENRA_EVENT_PLUGIN_INTERNALS__', { value: { unregisterListener } });

// Marks the document as hosted by the shell and creates the object that every later bridge script extends.
// An internals object that already exists is kept as it is, with all of its members.
Object.defineProperty(window, 'isFenra', { value: true });
if (!window.__FENRA_INTERNALS__) {
  const internals = {};
  Object.defineProperty(internals, 'plugins', { value: {} });
  Object.defineProperty(window, '__FENRA_INTERNALS__', { value: internals });
}

// The path separator and the path list delimiter of the platform the shell runs on.
Object.defineProperty(window.__FENRA_INTERNALS__.plugins, 'path', {
  value: {
    sep: __TEMPLATE_sep__,
    delimiter: __TEMPLATE_delimiter__,
  },
});

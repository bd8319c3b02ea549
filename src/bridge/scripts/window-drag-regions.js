// Turns a primary-button press on a drag region into a window drag, and a double press into the maximize
// toggle. A region is marked with the attribute below; controls the user clicks stay clickable inside it.
const dragRegionAttribute = 'data-fenra-drag-region';
const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

function isClickable(element) {
  if (clickableTags.has(element.tagName)) {
    return true;
  }
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') {
    return true;
  }
  const tabIndex = element.getAttribute('tabindex');
  if (tabIndex !== null && tabIndex !== '-1') {
    return true;
  }
  const role = element.getAttribute('role');
  return role !== null && clickableRoles.has(role);
}

// Walks from the pressed element outward; the first element that settles the question answers it.
function isDragRegion(path) {
  for (const node of path) {
    if (!(node instanceof HTMLElement)) {
      continue;
    }
    const value = node.getAttribute(dragRegionAttribute);
    if (value === null) {
      if (isClickable(node)) {
        return false;
      }
      continue;
    }
    if (value === 'false') {
      return false;
    }
    if (value === 'deep') {
      return true;
    }
    if (value === '' || value === 'true') {
      // A plain region counts only where it is pressed itself, not through its children.
      return node === path[0];
    }
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
    return;
  }
  if (!isDragRegion(event.composedPath())) {
    return;
  }
  // No text cursor, and no other handler of this press.
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__FENRA_INTERNALS__.invoke('plugin:window|' + command);
});

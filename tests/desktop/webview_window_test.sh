#!/usr/bin/env bash
# A page of window `main` opens a second real window with a web view of its own (create_webview_window, granted
# here by a build of the shell whose pages may call every command): the window manager shows it with its title
# and size, its page answers calls about its own window, closing it leaves window `main` and its page working.
# While a window is made, window `main`'s small calls are answered (their times printed, not judged). An
# in-private window shows and works apart from the profile's storage; hidden from window `main`, its page is a
# hidden document, and visible again once shown. The page's print replies while the engine's print preview is
# still open, which Escape closes. Closing window `main` then ends the shell cleanly.
#   webview_window_test.sh <shell binary that grants every command>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"
main_page="http://fenra.localhost/"
second_page="http://fenra.localhost/?second"

start_shell_at_local_page "$shell"
main_window=$window

created=$("$devtools" "$port" eval-at "$main_page" "window.__FENRA_INTERNALS__.invoke(
  'plugin:webview|create_webview_window',
  {options: {label: 'second', title: 'Second Window', url: 'about:blank', width: 500, height: 400}}
).then(() => 'created', (e) => 'refused: ' + e)") || fail "create_webview_window did not answer"
expect_equal "$created" '"created"' "create_webview_window from window main"

second=$(find_window --name "Second Window")
wait_for_size "$second" 500 400
expect_equal "$(xprop -id "$second" WM_CLASS)" 'WM_CLASS(STRING) = "Fenra Window", "Fenra Window"' "the second window's class"

# The new web view starts on an empty document; the test takes it to the local page.
"$devtools" "$port" open "$second_page" "data:text/html," || fail "the second window's page did not open"
second_invoke() { "$devtools" "$port" eval-at "$second_page" "window.__FENRA_INTERNALS__.invoke($1)"; }
expect_equal "$("$devtools" "$port" eval-at "$second_page" 'window.__FENRA_INTERNALS__.metadata.currentWindow.label')" \
  '"second"' "the second page's window label"
expect_equal "$(second_invoke "'plugin:window|inner_size'")" '{"width": 500, "height": 400}' \
  "the second page reads its window's size"
expect_equal "$(second_invoke "'plugin:window|title'")" '"Second Window"' "the second page reads its window's title"
labels=$(second_invoke "'plugin:window|get_all_windows'")
expect_equal "$labels" '["main", "second"]' "windows the second page sees"

# The user closes the second window; window main and its page carry on.
window=$second
press_alt_f4 window_gone "$second"
for _ in $(seq 1 100); do
  xwininfo -id "$second" >/dev/null 2>&1 || break
  sleep 0.1
done
xwininfo -id "$second" >/dev/null 2>&1 && fail "the second window is still there after Alt+F4"
kill -0 "$program_pid" || fail "the shell ended with the second window"
expect_equal "$("$devtools" "$port" eval-at "$main_page" \
  "window.__FENRA_INTERNALS__.invoke('plugin:window|get_all_windows')")" '["main"]' "windows after the close"

main_eval() { "$devtools" "$port" eval-at "$main_page" "$1"; }

# Small calls while a web view window is made.
made=$(main_eval "(async () => {
  const internals = window.__FENRA_INTERNALS__;
  let done = false;
  const started = performance.now();
  let took = 0;
  const creation = internals.invoke('plugin:webview|create_webview_window',
      {options: {label: 'third', title: 'Third Window', url: 'about:blank'}})
    .then(() => 'created', (e) => 'refused: ' + e)
    .finally(() => { done = true; took = performance.now() - started; });
  const small = [];
  while (!done) {
    const t = performance.now();
    await internals.invoke('plugin:window|title');
    small.push(performance.now() - t);
  }
  small.sort((a, b) => a - b);
  return [await creation, Math.round(took), small.length, Math.round(small[Math.floor(small.length / 2)] || 0),
          Math.round(small[small.length - 1] || 0)].join(' ');
})()") || fail "create_webview_window did not answer"
read -r outcome took count median longest <<<"${made//\"/}"
expect_equal "$outcome" created "the third window's creation"
echo "a web view window made in $took ms; small calls meanwhile: $count, median $median ms, longest $longest ms"
third=$(find_window --name "Third Window")
expect_equal "$(main_eval "window.__FENRA_INTERNALS__.invoke('plugin:window|destroy', {label: 'third'})")" null \
  "destroying the third window"
for _ in $(seq 1 100); do window_gone "$third" && break; sleep 0.1; done
window_gone "$third" || fail "the third window is still there"

# An in-private window.
main_eval "localStorage.setItem('kept', 'main')" >/dev/null
private_page="http://fenra.localhost/?private"
created=$(main_eval "window.__FENRA_INTERNALS__.invoke('plugin:webview|create_webview_window',
  {options: {label: 'private', title: 'Private Window', url: 'about:blank', width: 500, height: 400, incognito: true}}
).then(() => 'created', (e) => 'refused: ' + e)") || fail "the in-private create_webview_window did not answer"
expect_equal "$created" '"created"' "the in-private window's creation"
private=$(find_window --name "Private Window")
wait_for_size "$private" 500 400
"$devtools" "$port" open "$private_page" "data:text/html," || fail "the in-private window's page did not open"
private_eval() { "$devtools" "$port" eval-at "$private_page" "$1"; }
expect_equal "$(private_eval "window.__FENRA_INTERNALS__.invoke('plugin:window|get_all_windows')")" '["main", "private"]' \
  "windows the in-private page sees"
expect_equal "$(private_eval "localStorage.getItem('kept')")" null "the profile's storage in the in-private page"
expect_equal "$(main_eval "localStorage.getItem('kept')")" '"main"' "the profile's storage in window main"

# Hidden and shown again, from window main.
private_eval "window.heard = [], document.addEventListener('visibilitychange', () => heard.push(document.visibilityState)), 1" >/dev/null
expect_equal "$(main_eval "window.__FENRA_INTERNALS__.invoke('plugin:webview|webview_hide', {label: 'private'})")" null \
  "hiding the in-private web view"
eventually_equal '"hidden true"' "the hidden page" private_eval "document.visibilityState + ' ' + document.hidden"
expect_equal "$(main_eval "window.__FENRA_INTERNALS__.invoke('plugin:webview|webview_show', {label: 'private'})")" null \
  "showing the in-private web view"
eventually_equal '"visible false"' "the page shown again" private_eval "document.visibilityState + ' ' + document.hidden"
expect_equal "$(private_eval "[...new Set(heard)].join(' ')")" '"hidden visible"' "what the in-private page heard"
expect_equal "$(main_eval "window.__FENRA_INTERNALS__.invoke('plugin:window|destroy', {label: 'private'})")" null \
  "destroying the in-private window"
for _ in $(seq 1 100); do window_gone "$private" && break; sleep 0.1; done
window_gone "$private" || fail "the in-private window is still there"

# Print: the reply comes while the engine's print preview is open.
print_targets() {
  python3 - "$port" <<'PY'
import json, sys, urllib.request
with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/json/list", timeout=10) as answer:
    print(sum(1 for target in json.load(answer) if target.get("url", "").startswith("chrome://print")))
PY
}
main_eval "window.heard = [], addEventListener('beforeprint', () => heard.push('before')),
  addEventListener('afterprint', () => heard.push('after')), 1" >/dev/null
printed=$(main_eval "Promise.race([
  window.__FENRA_INTERNALS__.invoke('plugin:webview|print').then(() => 'replied', (e) => 'refused: ' + e),
  new Promise((resolve) => setTimeout(() => resolve('no reply'), 10000))])") || fail "print did not answer"
expect_equal "$printed" '"replied"' "print's reply"
eventually_equal 1 "the print preview after print's reply" print_targets
xdotool windowactivate --sync "$main_window"
xdotool key Escape
eventually_equal 0 "the print preview after Escape" print_targets
eventually_equal '"before after"' "what the page heard of printing" main_eval "heard.join(' ')"

window=$main_window
close_and_expect_clean_exit
echo "PASS: a page opens a second window whose page answers calls; closing it leaves window main working; an in-private window works apart and hides; print replies while its preview is open"

#!/usr/bin/env bash
# A page of window `main` opens a second real window with a web view of its own (create_webview_window, granted
# here by a build of the shell whose pages may call every command): the window manager shows it with its title
# and size, its page answers calls about its own window, closing it leaves window `main` and its page working,
# and closing window `main` then ends the shell cleanly.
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

window=$main_window
close_and_expect_clean_exit
echo "PASS: a page opens a second window whose page answers calls; closing it leaves window main working"

#!/usr/bin/env bash
# Clicks into the page of the real shell leave the page's focus alone, as in a web view control:
# - typing reaches a focused field of the page at start-up, with no click, and again after another window
#   had the focus and window `main` was activated again;
# - ten clicks on a <select> open its popup (a viewable override-redirect window of the engine) every time,
#   and none of the clicks gives the page a window blur or focus event;
# - date and colour inputs open their pickers on the first click.
#   engine_focus_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"
page() { "$devtools" "$port" eval "$1"; }
xpython=/usr/bin/python3

# The viewable override-redirect windows (the engine's popups and menus) of more than a few pixels, counted.
popups() {
  "$xpython" - <<'EOF'
from Xlib import display, X
d = display.Display()
count = 0
for w in d.screen().root.query_tree().children:
    try:
        a = w.get_attributes()
        if a.map_state == X.IsViewable and a.override_redirect:
            g = w.get_geometry()
            if g.width > 4 and g.height > 4:
                count += 1
    except Exception:
        pass
print(count)
EOF
}

start_shell_at_local_page "$shell"
page '(() => {
  document.body.innerHTML = `<input id=field style="position:fixed;left:0;top:0;width:300px;height:30px">
    <select id=choice style="position:fixed;left:0;top:60px;width:300px;height:30px">
      <option>one<option>two<option>three</select>
    <input id=date type=date style="position:fixed;left:0;top:120px;width:300px;height:30px">
    <input id=colour type=color style="position:fixed;left:0;top:180px;width:300px;height:30px">`;
  window.__focus = [];
  addEventListener("blur", () => __focus.push("blur"));
  addEventListener("focus", () => __focus.push("focus"));
  document.getElementById("field").focus();
  return document.hasFocus();
})()' >/dev/null || fail "the page could not be set up"

# Start-up: the page has the keyboard without a click.
xdotool type --delay 20 "start"
eventually_equal '"start"' "the text typed at start-up" page 'document.getElementById("field").value'

# Another window takes the focus, then window main is activated again.
xmessage -name other "another window" &
other_pid=$!
other=$(find_window --classname other)
xdotool windowactivate --sync "$other"
eventually_equal false "the page's focus while another window is active" page 'document.hasFocus()'
xdotool windowactivate --sync "$window"
eventually_equal true "the page's focus once window main is active again" page 'document.hasFocus()'
xdotool type --delay 20 "again"
eventually_equal '"startagain"' "the text typed after window main was activated again" page \
  'document.getElementById("field").value'
kill "$other_pid" 2>/dev/null || true
page '(__focus.length = 0, true)' >/dev/null

# Clicks at (x, y) in the client area and tells whether a popup opened (within 3 s); then closes it with
# Escape and waits until it has gone.
opens_popup() {
  # (--sync would wait for ever when the pointer is already there)
  xdotool mousemove $((cx + $1)) $((cy + $2))
  sleep 0.1
  xdotool click 1
  local opened=no
  for _ in $(seq 1 60); do
    [ "$(popups)" -ge 1 ] && { opened=yes; break; }
    sleep 0.05
  done
  xdotool key Escape
  for _ in $(seq 1 40); do
    [ "$(popups)" -eq 0 ] && break
    sleep 0.05
  done
  echo "$opened"
}

read -r cx cy _ <<<"$(client_geometry "$window")"
expect_equal "$(popups)" 0 "popups before the first click"
opened=0
for _ in $(seq 1 10); do
  [ "$(opens_popup 150 75)" = yes ] && opened=$((opened + 1))
done
expect_equal "$opened" 10 "clicks on the <select> that opened its popup"
expect_equal "$(page '__focus')" "[]" "window blur and focus events the clicks gave the page"

# Date and colour inputs open their pickers on the first click: the date input from the calendar button at
# its right end, the colour input anywhere.
expect_equal "$(opens_popup 292 135)" yes "the date picker opened by the first click"
expect_equal "$(opens_popup 292 195)" yes "the colour picker opened by the first click"
expect_equal "$(page '__focus')" "[]" "window blur and focus events after the pickers"

close_and_expect_clean_exit
echo "PASS: clicks leave the page's focus alone; the select, date and colour popups open on the first click"

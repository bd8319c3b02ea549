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

read -r x y width height <<<"$(client_geometry "$window")"
expect_equal "$(popups)" 0 "popups before the first click"
opened=0
for _ in $(seq 1 10); do
  xdotool mousemove --sync $((x + 150)) $((y + 75)) click 1
  for _ in $(seq 1 40); do
    [ "$(popups)" -ge 1 ] && break
    sleep 0.05
  done
  [ "$(popups)" -ge 1 ] && opened=$((opened + 1))
  xdotool key Escape
  for _ in $(seq 1 40); do
    [ "$(popups)" -eq 0 ] && break
    sleep 0.05
  done
done
expect_equal "$opened" 10 "clicks on the <select> that opened its popup"
expect_equal "$(page '__focus')" "[]" "window blur and focus events the clicks gave the page"

# Date and colour inputs open their pickers on the first click.
# The date input opens its picker from the calendar button at its right end; the colour input anywhere.
for at in 135 195; do
  xdotool mousemove --sync $((x + 292)) $((y + at)) click 1
  seen=0
  for _ in $(seq 1 60); do
    [ "$(popups)" -ge 1 ] && { seen=1; break; }
    sleep 0.05
  done
  expect_equal "$seen" 1 "a picker opened by the first click at y=$at"
  xdotool key Escape
  for _ in $(seq 1 40); do
    [ "$(popups)" -eq 0 ] && break
    sleep 0.05
  done
done
expect_equal "$(page '__focus')" "[]" "window blur and focus events after the pickers"

close_and_expect_clean_exit
echo "PASS: clicks leave the page's focus alone; the select, date and colour popups open on the first click"

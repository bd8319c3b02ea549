#!/usr/bin/env bash
# A double click on a drag region of the page maximises the real window `main` and a second one restores it;
# the single clicks' start_dragging is refused by the access table without anything the user would see
# (the window stays where it was, the page keeps working).
#   drag_region_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"

start_shell_at_local_page "$shell"
"$devtools" "$port" eval '(() => {
  const bar = document.createElement("div");
  bar.setAttribute("data-fenra-drag-region", "");
  bar.style.cssText = "position:fixed;left:0;top:0;width:100%;height:80px;background:#345;z-index:99999";
  document.body.appendChild(bar);
  window.__rejections = [];
  addEventListener("unhandledrejection", (e) => window.__rejections.push(String(e.reason)));
  return true;
})()' >/dev/null || fail "the drag region could not be added"

maximized() {
  if xprop -id "$window" _NET_WM_STATE | grep -q '_NET_WM_STATE_MAXIMIZED_VERT'; then echo yes; else echo no; fi
}
expect_equal "$(maximized)" no "maximised before the double click"
before=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x, $NF}')

double_click_region() {
  read -r x y _ < <(client_geometry "$window")
  xdotool mousemove --sync $((x + 200)) $((y + 40)) click --repeat 2 --delay 80 1
}

double_click_region
eventually_equal yes "maximised after a double click on the drag region" maximized
# Apart by more than the double-click time, so the engine counts the next clicks as a new pair rather than
# as the third and fourth click of the first.
sleep 1
double_click_region
eventually_equal no "maximised after a second double click" maximized
after=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x, $NF}')
expect_equal "$after" "$before" "window position after the clicks"

# The single clicks' start_dragging was refused; the page only saw it as a rejected call.
rejections=$("$devtools" "$port" eval 'window.__rejections')
[[ "$rejections" == *"Command plugin:window|start_dragging not allowed by ACL"* ]] ||
  fail "the single click's refusal: $rejections"
expect_equal "$("$devtools" "$port" eval "window.__FENRA_INTERNALS__.invoke('plugin:app|name')")" \
  '"Orvendale Music"' "a call after the clicks"

close_and_expect_clean_exit
echo "PASS: double clicks on a drag region toggle maximisation of window main"

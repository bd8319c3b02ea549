#!/usr/bin/env bash
# The web view's context menu in the real shell: a right click (real input, xdotool) on a link of the local
# page opens the shell's own GTK menu, mapped by the shell's process, and no menu of the engine's; its entry
# "Copy link address", chosen with the keyboard as a user may, puts the link's address on the desktop's
# clipboard (read back with xclip). A right click on the page itself opens the page's menu (one more entry
# group) and Escape closes it; a page that cancels the event gets no menu at all.
#   context_menu_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"
page() { "$devtools" "$port" eval "$1"; }

start_shell_at_local_page "$shell"
shell_pid=$program_pid

page '(() => {
  document.body.innerHTML = `<style>body { margin: 0 } .at { position: absolute; left: 0; width: 300px;
    height: 40px; display: block }</style>
    <a class=at style="top: 0" id=link href="/somewhere?x=1">link</a>
    <div class=at style="top: 60px" id=plain>plain</div>
    <div class=at style="top: 120px" id=cancels>cancels</div>`;
  document.getElementById("cancels").addEventListener("contextmenu", (e) => e.preventDefault());
  window.__menus = 0;
  addEventListener("contextmenu", () => window.__menus++);
  return true;
})()' >/dev/null || fail "the page's content could not be set"

# The menus on the desktop now: one line per mapped override-redirect window (where menus live), its
# process, window type and class.
menus() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" || continue
    xwininfo -id "$id" 2>/dev/null | grep -q "Override Redirect State: yes" || continue
    local pid type class
    pid=$(xprop -id "$id" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p')
    type=$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/.* = //p')
    class=$(xprop -id "$id" WM_CLASS 2>/dev/null | sed -n 's/.* = //p')
    echo "${pid:-?} ${type:-?} ${class:-?}"
  done
}
# How many popup menus of the shell's own are on the desktop, and whether one is.
shell_menus() { menus | grep -c "^$shell_pid _NET_WM_WINDOW_TYPE_POPUP_MENU" || true; }
shell_menu_shown() { [ "$(shell_menus)" -gt 0 ]; }
# Menus of any other process: the engine maps its own (its context menu, a <select>'s list) as
# _NET_WM_WINDOW_TYPE_MENU windows of its browser process.
engine_menus() { menus | grep -v "^$shell_pid " | grep -c "_MENU" || true; }

read -r x y width height <<<"$(client_geometry "$window")"
xdotool windowactivate --sync "$window"
before=$(engine_menus)

# The link: our menu opens, the engine's does not.
xdotool mousemove --sync $((x + 150)) $((y + 20)) click 3
for _ in $(seq 1 100); do shell_menu_shown && break; sleep 0.05; done
shell_menu_shown || fail "no menu of the shell's appeared; menus on the desktop: $(menus)"
expect_equal "$(page 'window.__menus')" 1 "contextmenu events the page heard"
expect_equal "$(engine_menus)" "$before" "engine menus on the desktop ($(menus))"

# Its only entry, chosen with the keyboard; the clipboard then holds the link's absolute address.
xdotool key Down Return
for _ in $(seq 1 100); do shell_menu_shown || break; sleep 0.05; done
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
eventually_equal "http://fenra.localhost/somewhere?x=1" "the clipboard after Copy link address" clipboard

# The page itself: our menu again, dismissed with Escape.
xdotool mousemove --sync $((x + 150)) $((y + 80)) click 3
for _ in $(seq 1 100); do shell_menu_shown && break; sleep 0.05; done
shell_menu_shown || fail "no menu of the shell's appeared on the page; menus on the desktop: $(menus)"
expect_equal "$(engine_menus)" "$before" "engine menus on the desktop ($(menus))"
xdotool key Escape
for _ in $(seq 1 100); do shell_menu_shown || break; sleep 0.05; done
shell_menu_shown && fail "the menu did not close with Escape"

# A page that cancels the event: no menu, neither ours nor the engine's. The click on the plain page after
# it opens a menu by the same path; once that one is there, the cancelled click would have shown its own.
xdotool mousemove --sync $((x + 150)) $((y + 140)) click 3
eventually_equal 3 "contextmenu events the page heard" page 'window.__menus'
xdotool mousemove --sync $((x + 150)) $((y + 80)) click 3
for _ in $(seq 1 100); do shell_menu_shown && break; sleep 0.05; done
shell_menu_shown || fail "no menu of the shell's appeared on the page; menus on the desktop: $(menus)"
expect_equal "$(shell_menus)" 1 "menus of the shell on the desktop ($(menus))"
expect_equal "$(engine_menus)" "$before" "engine menus on the desktop ($(menus))"
xdotool key Escape

close_and_expect_clean_exit
echo "PASS: the shell's own context menu replaces the engine's, and Copy link address fills the clipboard"

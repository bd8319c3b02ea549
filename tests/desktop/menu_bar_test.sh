#!/usr/bin/env bash
# Native menus of the real shell, built by the page of window `main`:
# - the menu bar appears above the page, which shrinks by the bar's height and grows back when the bar goes;
# - an item clicked with the pointer (X test extension) reaches the page's channel;
# - the item's accelerator pressed while the page has the keyboard reaches the channel too, and the page
#   never sees the key;
# - a context menu shown at a position takes a click on its item.
#   menu_bar_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"
page() { "$devtools" "$port" eval "$1"; }

start_shell_at_local_page "$shell"
read -r x y width height < <(client_geometry "$window")
expect_equal "$(page 'innerHeight')" "$height" "the page's height without a menu bar"

page '(async () => {
  const i = window.__FENRA_INTERNALS__;
  window.__activations = [];
  window.__keys = [];
  addEventListener("keydown", (e) => window.__keys.push(e.key));
  const handler = "__CHANNEL__:" + i.transformCallback((m) => window.__activations.push(m));
  const [rid] = await i.invoke("plugin:menu|new", {kind: "Menu", options: {items: [
    {id: "music", text: "Music", items: [
      {id: "play", text: "Play", accelerator: "CmdOrCtrl+Shift+P", handler},
      {id: "stop", text: "Stop", handler}]}]}});
  window.__menu = rid;
  const [popup] = await i.invoke("plugin:menu|new", {kind: "Menu", options: {items: [
    {id: "shuffle", text: "Shuffle", handler}]}});
  window.__popup = popup;
  const [empty] = await i.invoke("plugin:menu|new", {kind: "Menu"});
  window.__empty = empty;
  return await i.invoke("plugin:menu|set_as_window_menu", {rid});
})()' >/dev/null || fail "the page could not build and install its menu"

# The bar takes the top of the client area; the page has the rest.
for _ in $(seq 1 100); do
  shrunk=$(page 'innerHeight')
  [ "$shrunk" -lt "$height" ] && break
  sleep 0.05
done
[ "$shrunk" -lt "$height" ] && [ "$shrunk" -gt $((height - 60)) ] ||
  fail "the page's height with a menu bar: $shrunk (client area $height)"
bar=$((height - shrunk))
expect_equal "$(client_geometry "$window")" "$x $y $width $height" "the window with its menu bar"

activations() { page 'JSON.stringify(window.__activations)'; }

# A click on "Music" opens its menu below the bar; a click on its first item activates "Play".
xdotool mousemove --sync $((x + 25)) $((y + bar / 2)) click 1
sleep 0.5
xdotool mousemove --sync $((x + 45)) $((y + bar + 15)) click 1
eventually_equal '"[{\"message\":\"play\",\"index\":0}]"' "activations after clicking Play" activations

# The page takes the keyboard; the accelerator still reaches the menu first.
xdotool mousemove --sync $((x + width / 2)) $((y + bar + (height - bar) / 2)) click 1
eventually_equal true "the page has the keyboard" page 'document.hasFocus()'
xdotool key --clearmodifiers ctrl+shift+p
eventually_equal '"[{\"message\":\"play\",\"index\":0},{\"message\":\"play\",\"index\":1}]"' \
  "activations after the accelerator" activations
expect_equal "$(page 'JSON.stringify(window.__keys.filter((k) => k.toLowerCase() === "p"))')" '"[]"' \
  "keys the page saw for the accelerator"
# Other keys still reach the page.
xdotool key --clearmodifiers q
eventually_equal '"[\"q\"]"' "keys the page saw" page 'JSON.stringify(window.__keys.filter((k) => k === "q"))'

# A context menu at (100, 200) in the client area; its item (a channel of its own) is clicked.
page 'window.__FENRA_INTERNALS__.invoke("plugin:menu|popup", {rid: window.__popup, kind: "Menu",
  at: {Physical: {x: 100, y: 200}}})' >/dev/null || fail "the context menu did not open"
sleep 0.5
xdotool mousemove --sync $((x + 100 + 30)) $((y + 200 + 14)) click 1
eventually_equal '"[{\"message\":\"play\",\"index\":0},{\"message\":\"play\",\"index\":1},{\"message\":\"shuffle\",\"index\":0}]"' \
  "activations after the context menu" activations

# An empty menu shows no bar: the page has the whole client area again.
page 'window.__FENRA_INTERNALS__.invoke("plugin:menu|set_as_window_menu", {rid: window.__empty}).then(() => true)' \
  >/dev/null || fail "the empty menu was not installed"
eventually_equal "$height" "the page's height once the bar is gone" page 'innerHeight'

close_and_expect_clean_exit
# A menu the page opens has no event of the user's behind it; GTK is given one, and says nothing.
grep -q "no trigger event" "$work/err" && fail "GTK warned of a menu without a trigger event"
echo "PASS: the menu bar, its accelerator with the page focused, and a context menu reach the page"

#!/usr/bin/env bash
# The engine's link-hover status bubble never shows: with the pointer over a link, the bottom-left corner of
# the page keeps the page's own colour in a screenshot of the screen.
#   link_status_bubble_test.sh <shell binary>
if [ -z "${ORV_STATUS_BUBBLE_BUS:-}" ]; then
  export ORV_STATUS_BUBBLE_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
shell=$1

start_shell_at_local_page "$shell"
"$desktop_dir/devtools.py" "$port" eval 'document.body.innerHTML = `<a href="https://example.com/a/long/path"
  style="position:fixed;left:40px;top:40px;font-size:40px">a link</a>`;
  document.body.style.background = "rgb(20, 120, 200)"; true' >/dev/null || fail "the page could not be set"
read -r x y width height <<<"$(client_geometry "$window")"

# The colours of the page's bottom-left corner (200 x 40 pixels) on the screen, one "r,g,b" a line.
corner_colours() {
  import -window root -crop "200x40+$x+$((y + height - 40))" +repage -depth 8 txt:- |
    sed -n 's/.*srgb(\([0-9]*,[0-9]*,[0-9]*\)).*/\1/p' | sort -u
}
eventually_equal "20,120,200" "the page's corner before the hover" corner_colours
xdotool mousemove --sync $((x + 60)) $((y + 60))
"$desktop_dir/devtools.py" "$port" eval 'new Promise((r) => setTimeout(() => r(document.querySelector("a:hover") !== null), 500))' |
  grep -q true || fail "the pointer is not over the link"
# The bubble shows a moment after the pointer reaches the link; the corner is looked at for two seconds.
for _ in $(seq 1 10); do
  colours=$(corner_colours)
  expect_equal "$colours" "20,120,200" "the page's corner with the pointer over a link"
  sleep 0.2
done
close_and_expect_clean_exit
echo "PASS: no status bubble over the page while the pointer is over a link"

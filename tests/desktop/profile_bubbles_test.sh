#!/usr/bin/env bash
# In the real shell, the engine shows none of its browser bubbles: no translate offer on the local page
# (declared zh-CN, the shell's language being another) nor on a German page, and no offer to save the
# password after a login form is typed into with real keys and sent. Each page is painted one colour, and
# the top of the engine's window on screen must show only that colour while the page is watched (the
# offers are drawn there, over the page). After the shell has closed, the preferences the engine wrote
# back on exit still hold the shell's values.
#   profile_bubbles_test.sh <shell binary>
# When ORV_DESKTOP_SCREENSHOTS names a folder, a screenshot that shows a bubble is left there.
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"
colour="#2a6fb0"

# The pages of another language and the login form, on a loopback server of the test's own. The page the
# form leads to shows something (below the watched top): the engine offers to save a password only once
# the next page has content, and never did after an empty one.
mkdir -p "$work/site"
cat >"$work/site/de.html" <<PAGE
<!doctype html>
<html lang="de"><head><meta charset="utf-8"><title>Seite</title></head>
<body style="margin:0;background:$colour;color:$colour">
<p>Dies ist eine deutsche Seite. Die Bundesrepublik Deutschland ist ein Bundesstaat in Mitteleuropa. Sie
besteht aus sechzehn Ländern und ist als freiheitlich-demokratischer und sozialer Rechtsstaat verfasst. Die
Hauptstadt und bevölkerungsreichste Stadt ist Berlin. Weitere Millionenstädte sind Hamburg, München und Köln.</p>
<p>Der Wald ist groß und grün, und im Sommer gehen viele Menschen dort spazieren. Im Winter liegt oft Schnee,
und die Kinder fahren mit dem Schlitten den Berg hinunter.</p>
</body></html>
PAGE
cat >"$work/site/login.html" <<PAGE
<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in</title></head>
<body style="margin:0;background:$colour">
<form action="done.html" method="get" style="margin-top:300px">
<input id="user" name="username" autocomplete="username">
<input id="pass" name="password" type="password" autocomplete="current-password">
<button type="submit">Sign in</button>
</form></body></html>
PAGE
cat >"$work/site/done.html" <<PAGE
<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Signed in</title></head>
<body style="margin:0;background:$colour"><p style="margin-top:300px">Signed in.</p></body></html>
PAGE
python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/http.log" 2>&1 &
http_pid=$!
trap 'kill "$http_pid" 2>/dev/null || true; finish' EXIT
site_port=""
for _ in $(seq 1 100); do
  site_port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/http.log" | head -n 1)
  [ -n "$site_port" ] && break
  sleep 0.1
done
[ -n "$site_port" ] || fail "the test's page server did not start: $(cat "$work/http.log")"
site="http://127.0.0.1:$site_port"

start_shell_at_local_page "$shell"

# The engine's window inside ours, on screen: "width height x y".
engine_geometry() {
  xwininfo -tree -id "$window" | awk '/"Chromium"\)/ {
    split($(NF - 1), size, "[x+]"); split($NF, at, "+"); print size[1], size[2], at[2], at[3]; exit }'
}

# Watches the top of the engine's window for a while (the time the engine takes to make up its mind is its
# own; its offers came within two seconds on the unchanged shell): every pixel there must be the page's
# colour. A screenshot that shows anything else fails the test.
expect_no_bubble() {
  local what=$1 width height x y band=80 shot="$work/shot.png" other
  read -r width height x y <<<"$(engine_geometry)"
  [ -n "$y" ] || fail "no engine window inside window main"
  for sample in $(seq 1 16); do
    sleep 0.5
    import -window root -crop "${width}x$band+$x+$y" +repage "$shot"
    other=$(compare -metric AE -fuzz 3% "$shot" -size "${width}x$band" "xc:$colour" null: 2>&1) || true
    if [ "$other" != 0 ]; then
      if [ -n "${ORV_DESKTOP_SCREENSHOTS:-}" ]; then
        mkdir -p "$ORV_DESKTOP_SCREENSHOTS"
        import -window root "$ORV_DESKTOP_SCREENSHOTS/profile-bubbles-$what.png"
      fi
      fail "$what: $other pixels at the top of the page are not its colour (sample $sample): a bubble of the engine"
    fi
  done
  echo "$what: the top of the page showed only its colour in 16 samples"
}

# The local page is white with a link at its top; it is painted over once loaded (the offer, if any, is
# drawn by the engine over the page, whatever the page paints).
"$devtools" "$port" eval "(() => { document.documentElement.style.background = '$colour';
  document.body.style.visibility = 'hidden'; return document.documentElement.lang; })()" >"$work/lang" \
  || fail "the local page could not be painted"
expect_equal "$(cat "$work/lang")" '"zh-CN"' "the local page's language"
expect_no_bubble "local page (zh-CN)"

"$devtools" "$port" open "$site/de.html" "http://fenra" || fail "the German page did not open"
expect_no_bubble "German page"

"$devtools" "$port" open "$site/login.html" "$site" || fail "the login page did not open"
xdotool windowactivate --sync "$window"
"$devtools" "$port" eval 'document.getElementById("user").focus(), document.activeElement.id' >/dev/null
xdotool type --delay 30 "alice"
"$devtools" "$port" eval 'document.getElementById("pass").focus(), document.activeElement.id' >/dev/null
xdotool type --delay 30 "s3cret-Passw0rd"
xdotool key Return
eventually_equal '"/done.html"' "the page after the login form was sent" "$devtools" "$port" eval 'location.pathname'
expect_no_bubble "after the login"

close_and_expect_clean_exit
# The engine wrote its preferences back as it ended; the shell's are still there.
preferences="$XDG_DATA_HOME/com.orvendale.music/Default/Preferences"
held=$(python3 -c '
import json, sys
p = json.load(open(sys.argv[1]))
print(p["translate"]["enabled"], p["credentials_enable_service"], p["profile"]["password_manager_enabled"],
      p["autofill"]["profile_enabled"], p["autofill"]["credit_card_enabled"], "exit_type" in p["profile"])
' "$preferences") || fail "the engine's preferences could not be read"
expect_equal "$held" "False False False True True True" \
  "translate, password saving and autofill (address, card) in the preferences the engine left, and its own exit_type"
echo "PASS: no translate offer, no offer to save the password, and the engine keeps the shell's preferences"

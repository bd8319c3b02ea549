#!/usr/bin/env bash
# The Debian package as a user meets it: CPack builds it from the install rules, lintian finds no error in
# it, apt installs it on this machine, the shell starts from its desktop entry (the command the entry's Exec
# key gives) and shows window "Orvendale Music" with the class the entry names, its page reads the package
# kind "deb", the window closes with status 0, and after `apt-get remove --purge` no file of the package is
# left. Installing needs root: as any other user the test is skipped (status 77).
#   package_test.sh <build folder>
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package with apt-get needs root"
  exit 77
fi
source "$(dirname "$0")/../desktop/lib.sh"
build=$(cd "$1" && pwd)
devtools="$desktop_dir/devtools.py"
package=orvendale-music

# The package never outlives the test, whatever happens in it.
installed=""
remove_package() {
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq "$package" >/dev/null 2>&1 || true
    installed=""
  fi
}
trap 'finish; remove_package' EXIT

# Build it.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/packages") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/packages/"$package"_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single $package .deb: ${debs[*]}"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in chromium libgtk-3-0 libc6; do
  echo "$depends" | grep -q -E "(^|, )$needed( |,|$)" || fail "Depends does not name $needed: $depends"
done

# lintian: warnings may stay, errors may not.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian found errors"; }
cat "$work/lintian"

# Install it as a user would.
dpkg-query -W "$package" >/dev/null 2>&1 && fail "$package is installed already; remove it before running this test"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
dpkg -L "$package" >"$work/files"

# Start it the way its desktop entry says.
entry=/usr/share/applications/com.orvendale.music.desktop
[ -f "$entry" ] || fail "the package installed no desktop entry at $entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
command=()
for word in $exec_line; do
  case "$word" in %?) ;; *) command+=("$word") ;; esac
done
[ "${#command[@]}" -ge 1 ] || fail "the desktop entry has no command"
expect_equal "$(command -v "${command[0]}")" "/usr/bin/orvendale-music" "the program the entry starts"
start_shell_at_local_page "${command[@]}"
expect_equal "$(xprop -id "$window" WM_CLASS | sed 's/.*= "\([^"]*\)".*/\1/')" "$(sed -n 's/^StartupWMClass=//p' "$entry")" \
  "the window's class against the entry's StartupWMClass"
expect_equal "$("$devtools" "$port" eval "window.__FENRA_INTERNALS__.invoke('plugin:app|bundle_type')")" \
  '"deb"' "bundle_type of the installed shell"
close_and_expect_clean_exit

# Remove it; nothing of it may stay. Folders it shares with other packages stay with them.
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq "$package" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get remove --purge failed"; }
installed=""
dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -q -v '^not-installed$' &&
  fail "dpkg still knows $package after the purge"
left=()
while read -r path; do
  [ -e "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
    continue
  fi
  left+=("$path")
done <"$work/files"
[ "${#left[@]}" -eq 0 ] || fail "left behind after the purge: ${left[*]}"
echo "PASS: the package installs, starts from its desktop entry as deb, and leaves nothing behind"

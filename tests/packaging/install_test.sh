#!/usr/bin/env bash
# What `cmake --install` lays out, checked as the desktop and the software centre read it: the desktop
# entry and the AppStream file pass Debian's validators; every size of the icon set is installed in the
# hicolor theme under the name the entry's Icon key gives, each at the size of its folder; the entry starts
# the installed program and names the window class the shell's windows carry; the AppStream file points at
# that entry and carries the project's version; the installed program says DEB while the built one keeps
# its own marker.
#   install_test.sh <build folder> <project version> <source folder>
set -euo pipefail
build=$1
version=$2
source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect_equal() {
  [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"
}

prefix="$work/usr"
# Stripped, as the package ships it (and rewriting the marker in an unstripped debug build is slow).
cmake --install "$build" --strip --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# The entry's file name is the application's id: the name the desktop matches the launcher entry, the media
# player's DesktopEntry and the notifications' desktop-entry hint to.
entry="$prefix/share/applications/com.orvendale.music.desktop"
metainfo="$prefix/share/metainfo/com.orvendale.music.metainfo.xml"
[ -f "$entry" ] || fail "no desktop entry installed"
[ -f "$metainfo" ] || fail "no AppStream file installed"

# Debian's validators, with their hints and pedantic notes too.
desktop-file-validate "$entry" >"$work/validate" 2>&1 || { cat "$work/validate" >&2; fail "desktop-file-validate"; }
[ ! -s "$work/validate" ] || { cat "$work/validate" >&2; fail "desktop-file-validate reported issues"; }
appstreamcli validate --no-net --pedantic --strict "$metainfo" >"$work/validate" 2>&1 ||
  { cat "$work/validate" >&2; fail "appstreamcli validate"; }
# The whole tree as the software centre reads it: the component, its desktop entry and its icons together.
appstreamcli validate-tree --no-net --pedantic "$work" >"$work/validate" 2>&1 ||
  { cat "$work/validate" >&2; fail "appstreamcli validate-tree"; }

key() { sed -n "s/^$1=//p" "$entry"; }
expect_equal "$(key Name)" "Orvendale Music" "Name"
expect_equal "$(key Categories)" "AudioVideo;Audio;Music;Player;" "Categories"
expect_equal "$(key Terminal)" "false" "Terminal"
expect_equal "$(key X-GNOME-SingleWindow)" "true" "single main window"
# The desktop matches running windows to the entry by WM_CLASS: the class the shell's windows get.
class=$(sed -n 's/.*default_class_name = "\(.*\)";.*/\1/p' "$source_dir/src/host/window_host.h")
[ -n "$class" ] || fail "the shell's window class was not found in src/host/window_host.h"
expect_equal "$(key StartupWMClass)" "$class" "StartupWMClass"
# The entry's command is the installed program.
program=$(key Exec)
program=${program%% *}
[ -x "$prefix/bin/$program" ] || fail "Exec names '$program', which is not installed under bin"

# Every size of the icon set, under the entry's icon name (the application's id, which the engine's sound
# streams also name), each PNG as large as its folder says.
icon=$(key Icon)
expect_equal "$icon" "com.orvendale.music" "Icon"
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
sizes=$(od -An -tu1 -j4 -N2 "$source_dir/icons/icon.ico" | awk '{print $1+256*$2}')
expected=""
for i in $(seq 0 $((sizes - 1))); do
  w=$(od -An -tu1 -j$((6 + 16 * i)) -N1 "$source_dir/icons/icon.ico" | tr -d ' ')
  [ "$w" = 0 ] && w=256
  expected="$expected ${w}x${w}"
done
expected="$expected $(png_size "$source_dir/icons/icon.png")"
expected=$(echo $expected | tr ' ' '\n' | sort -u | sort -n | tr '\n' ' ')
installed=""
for file in "$prefix"/share/icons/hicolor/*/apps/*; do
  folder=$(basename "$(dirname "$(dirname "$file")")")
  expect_equal "$(basename "$file")" "$icon.png" "icon file name in $folder"
  expect_equal "$(png_size "$file")" "$folder" "size of the $folder icon"
  installed="$installed $folder"
done
installed=$(echo $installed | tr ' ' '\n' | sort -n | tr '\n' ' ')
expect_equal "$installed" "$expected" "installed icon sizes"
# The largest size is the icon set's own image, unchanged.
largest=$(echo $expected | tr ' ' '\n' | sort -n | tail -n 1)
cmp -s "$prefix/share/icons/hicolor/$largest/apps/$icon.png" "$source_dir/icons/icon.png" ||
  fail "the $largest icon is not icons/icon.png"

# The AppStream file names the installed entry and the project's release.
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
  fail "the AppStream launchable does not name $(basename "$entry")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release $version in the AppStream file"
grep -q '<screenshot type="default">' "$metainfo" || fail "no screenshot in the AppStream file"
# ... and agrees with the compiled-in configuration: its id is the application identifier, and the version
# the package carries is the one the program reports.
config="$source_dir/src/context/app_context.cpp"
identifier=$(sed -n 's/.*config\.identifier = "\(.*\)";.*/\1/p' "$config")
[ -n "$identifier" ] || fail "no application identifier found in $config"
expect_equal "$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")" "$identifier" "AppStream id"
expect_equal "$(sed -n 's/.*config\.version = "\(.*\)";.*/\1/p' "$config")" "$version" "the program's own version"

# The package kind: DEB in the installed program, the build's own marker left as it was.
grep -q -a '__FENRA_BUNDLE_TYPE_VAR_DEB' "$prefix/bin/$program" || fail "the installed program does not say DEB"
grep -q -a '__FENRA_BUNDLE_TYPE_VAR_DEB' "$build/src/orvendale-music" && fail "the built program was changed to DEB"
grep -q -a '__FENRA_BUNDLE_TYPE_VAR_NSS' "$build/src/orvendale-music" || fail "the built program lost its marker"

# The manual page and Debian's files.
man -l "$prefix/share/man/man1/orvendale-music.1.gz" 2>/dev/null | grep -q "orvendale-music - desktop client" ||
  fail "the manual page does not render with its name line"
[ -f "$prefix/share/doc/orvendale-music/copyright" ] || fail "no copyright file"
gzip -t "$prefix/share/doc/orvendale-music/changelog.gz" || fail "the changelog is not gzip"
zcat "$prefix/share/doc/orvendale-music/changelog.gz" | head -n 1 | grep -q "^orvendale-music ($version)" ||
  fail "the changelog does not start with version $version"

echo "PASS: installed files validate and agree with each other"

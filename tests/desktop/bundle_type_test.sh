#!/usr/bin/env bash
# The package kind that packaging records in the shell's executable is what a page reads from the app
# module: a copy of the shell rewritten to DEB answers "deb" on its local page, and the rewriting tool
# refuses unknown kinds and files without the marker, leaving them as they were.
#   bundle_type_test.sh <shell binary> <set_bundle_type binary>
source "$(dirname "$0")/lib.sh"
shell=$1
tool=$2
devtools="$desktop_dir/devtools.py"

cp "$shell" "$work/shell"
chmod 0750 "$work/shell"
"$tool" "$work/shell" DEB >"$work/tool-out" || fail "the tool failed: $(cat "$work/tool-out")"
expect_equal "$(stat -c %a "$work/shell")" 750 "mode of the rewritten executable"
expect_equal "$(grep -c -a '__FENRA_BUNDLE_TYPE_VAR_NSS' "$work/shell" || true)" 0 "NSS markers left"
[ "$(grep -c -a '__FENRA_BUNDLE_TYPE_VAR_DEB' "$work/shell")" -ge 1 ] || fail "no DEB marker written"
# Only the three letters changed.
expect_equal "$(cmp -l "$shell" "$work/shell" | wc -l)" 3 "bytes changed"

# The refusals: a kind the shell does not know, and a file that is not the shell.
if "$tool" "$work/shell" ZIP 2>"$work/tool-err"; then fail "an unknown kind was accepted"; fi
grep -q 'unknown package kind "ZIP": expected one of DEB, RPM, APP, MSI, NSS' "$work/tool-err" ||
  fail "unknown kind: $(cat "$work/tool-err")"
printf 'not the shell\n' >"$work/other"
if "$tool" "$work/other" DEB 2>"$work/tool-err"; then fail "a file without the marker was accepted"; fi
grep -q 'no package-kind marker found' "$work/tool-err" || fail "no marker: $(cat "$work/tool-err")"
expect_equal "$(cat "$work/other")" "not the shell" "a file without the marker"

start_shell_at_local_page "$work/shell"
expect_equal "$("$devtools" "$port" eval "window.__FENRA_INTERNALS__.invoke('plugin:app|bundle_type')")" \
  '"deb"' "bundle_type of the rewritten shell"

close_and_expect_clean_exit
echo "PASS: the rewritten shell reports the package kind deb"

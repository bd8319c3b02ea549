#!/usr/bin/env bash
# What a screen reader lists for the running shell (AT-SPI, on an accessibility bus of the session's own,
# started here with at-spi-bus-launcher): the shell's GTK process as the application "Orvendale Music"
# with its frame "Orvendale Music", and the window's WM_CLASS still the class the desktop entry names.
# The engine lists itself as an application of its own, under its own product name, which nothing the
# shell gives it changes. Run with a session bus (dbus-run-session).
#   accessibility_name_test.sh <desktop shell>
source "$(dirname "$0")/lib.sh"
shell=$1

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this test under dbus-run-session"
# with-xvfb turns GTK's accessibility bridge off for its bare desktop; this desktop has the bus.
unset NO_AT_BRIDGE
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y.log" 2>&1 &
launcher_pid=$!
trap 'kill "$launcher_pid" 2>/dev/null || true; wait "$launcher_pid" 2>/dev/null || true; finish' EXIT
for _ in $(seq 1 100); do
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  sleep 0.1
done
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled "<true>" >/dev/null ||
  fail "the accessibility bus did not start"

# The applications on the accessibility bus: "pid<TAB>name<TAB>first frame's name", one a line.
applications() {
  /usr/bin/python3 -c '
import pyatspi
desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is None:
        continue
    frames = [c.name for c in app if c is not None and c.getRoleName() == "frame"]
    print("%s\t%s\t%s" % (app.get_process_id(), app.name, frames[0] if frames else "-"))' 2>/dev/null
}
shell_entry() { applications | awk -F '\t' -v pid="$program_pid" '$1 == pid {print $2 "/" $3}'; }

export XDG_DATA_HOME="$work/data"
start_program "$shell"
window=$(find_window --name "Orvendale Music")
eventually_equal "Orvendale Music/Orvendale Music" "the shell's application and frame on the accessibility bus" shell_entry
expect_equal "$(xprop -id "$window" WM_CLASS | sed 's/.*= //')" '"Fenra Window", "Fenra Window"' "the window's WM_CLASS"
echo "applications on the accessibility bus:" && applications
close_and_expect_clean_exit
echo "PASS: the shell is \"Orvendale Music\" to screen readers, its window class unchanged"

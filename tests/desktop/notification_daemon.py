#!/usr/bin/python3
"""A stand-in for the desktop's notification service on the session bus (org.freedesktop.Notifications at
/org/freedesktop/Notifications), for desktop tests. Every call it gets is one JSON line in LOG; lines
written to COMMANDS (a FIFO) make it act as the user of a notification server does:

    invoke ID [ACTION]  -- ActionInvoked(ID, ACTION or "default")
    closed ID REASON    -- NotificationClosed(ID, REASON) (1 expired, 2 dismissed, 3 closed by a call)
    quit

    notification_daemon.py LOG COMMANDS [CAPABILITY...]

It says "ready" on standard output once it owns the name. CloseNotification closes with reason 3.
"""
import json
import sys
import threading

from gi.repository import Gio, GLib

INTERFACE = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>"""

PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


def main():
    log_path, commands_path = sys.argv[1], sys.argv[2]
    capabilities = sys.argv[3:] or ["body", "actions"]
    log = open(log_path, "a", buffering=1)
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    state = {"next": 1, "open": set(), "bus": None}

    def record(entry):
        log.write(json.dumps(entry) + "\n")

    def emit(signal, parameters):
        state["bus"].emit_signal(None, PATH, NAME, signal, parameters)

    def call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            record({"call": "GetCapabilities"})
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "Notify":
            app_name, replaces, app_icon, summary, body, actions, hints, timeout = parameters.unpack()
            if replaces != 0 and replaces in state["open"]:
                number = replaces
            else:
                number = state["next"]
                state["next"] += 1
            state["open"].add(number)
            record({"call": "Notify", "id": number, "app_name": app_name, "replaces_id": replaces,
                    "app_icon": app_icon, "summary": summary, "body": body, "actions": actions,
                    "hints": hints, "expire_timeout": timeout})
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "CloseNotification":
            (number,) = parameters.unpack()
            record({"call": "CloseNotification", "id": number})
            if number in state["open"]:
                state["open"].discard(number)
                invocation.return_value(None)
                emit("NotificationClosed", GLib.Variant("(uu)", (number, 3)))
            else:
                invocation.return_dbus_error("org.freedesktop.Notifications.Error.NotFound", "no such notification")
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "orvendale tests", "1", "1.2")))

    def acquired(connection, name):
        print("ready", flush=True)

    def connected(connection, name):
        state["bus"] = connection
        connection.register_object(PATH, node.interfaces[0], call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, connected, acquired,
                     lambda connection, name: loop.quit())

    def act(line):
        words = line.split()
        if not words:
            return False
        if words[0] == "quit":
            loop.quit()
        elif words[0] == "invoke":
            action = words[2] if len(words) > 2 else "default"
            record({"signal": "ActionInvoked", "id": int(words[1]), "action": action})
            emit("ActionInvoked", GLib.Variant("(us)", (int(words[1]), action)))
        elif words[0] == "closed":
            number = int(words[1])
            state["open"].discard(number)
            record({"signal": "NotificationClosed", "id": number, "reason": int(words[2])})
            emit("NotificationClosed", GLib.Variant("(uu)", (number, int(words[2]))))
        return False

    def read_commands():
        while True:
            with open(commands_path) as commands:
                for line in commands:
                    GLib.idle_add(act, line)

    threading.Thread(target=read_commands, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A minimal client of a browser's DevTools endpoint, for desktop tests that drive the shell's page through
the automation endpoint. Standard library only: HTTP for the target list, a WebSocket (RFC 6455, client
side, unfragmented text frames) for the protocol.

    devtools.py PORT open URL [FROM]
                                  -- keeps asset pages from moving on, navigates the page (the first whose
                                     URL starts with FROM, "https://" when absent), waits for its load
    devtools.py PORT eval EXPR    -- evaluates EXPR in the page (promises awaited), prints the JSON value
    devtools.py PORT eval-at URL EXPR
                                  -- the same in the page whose URL is exactly URL
    devtools.py PORT eval-blocking URL_PATTERN EXPR
                                  -- the same while requests to URLs matching the pattern fail
    devtools.py PORT grant PERMISSION ORIGIN
                                  -- grants the permission ("notifications", ...) to ORIGIN in the browser
                                     context of the page of that origin (the default one when none is),
                                     prints "granted" and holds the grant until its standard input closes
                                     (the engine drops a client's grants when the client goes)
"""
import base64
import json
import os
import socket
import struct
import sys
import time
import urllib.request


def page_socket_url(port, url_prefix="", exact=False, matches=None, timeout=30, interval=0.1):
    """The page target's socket, once there is a page whose URL starts with `url_prefix` (is `url_prefix`
    when `exact`; or for which `matches(url)` holds, when given), `timeout` seconds at most, asking every
    `interval` seconds."""
    if matches is None:
        matches = (lambda url: url == url_prefix) if exact else (lambda url: url.startswith(url_prefix))
    deadline = time.time() + timeout
    while True:
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as answer:
                targets = json.load(answer)
        except OSError:
            targets = []
        for target in targets:
            if target.get("type") == "page" and matches(target.get("url", "")):
                return target["webSocketDebuggerUrl"]
        if time.time() >= deadline:
            raise SystemExit("no page target")
        time.sleep(interval)


class Connection:
    def __init__(self, url):
        rest = url[len("ws://"):]
        address, path = rest.split("/", 1)
        host, port = address.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {address}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise SystemExit("handshake failed")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise SystemExit("handshake refused: " + head.decode(errors="replace"))
        self.next_id = 1

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(header + mask + masked)

    def _exact(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise SystemExit("connection closed")
            data += chunk
        return data

    def _receive(self):
        first, second = self._exact(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._exact(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._exact(8))[0]
        payload = self._exact(length)
        if first & 0x0F == 0x8:
            raise SystemExit("connection closed by the browser")
        return payload.decode()

    def call(self, method, params=None):
        message_id = self.next_id
        self.next_id += 1
        self._send(json.dumps({"id": message_id, "method": method, "params": params or {}}))
        while True:
            message = json.loads(self._receive())
            if message.get("id") == message_id:
                if "error" in message:
                    raise SystemExit(f"{method}: {message['error']}")
                return message.get("result", {})


def grant(port, permission, origin):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version", timeout=10) as answer:
        browser = Connection(json.load(answer)["webSocketDebuggerUrl"])
    params = {"permissions": [permission], "origin": origin}
    for target in browser.call("Target.getTargets").get("targetInfos", []):
        if target.get("type") == "page" and target.get("url", "").startswith(origin):
            params["browserContextId"] = target["browserContextId"]
            break
    browser.call("Browser.grantPermissions", params)
    print("granted", flush=True)
    sys.stdin.read()


def main():
    port, command, argument = sys.argv[1], sys.argv[2], sys.argv[3]
    if command == "grant":
        grant(port, argument, sys.argv[4])
        return
    if command == "open":
        # The shell navigates its page to the start page first; the test's page comes after that.
        connection = Connection(page_socket_url(port, sys.argv[4] if len(sys.argv) > 4 else "https://"))
        connection.call("Page.enable")
        connection.call("Page.addScriptToEvaluateOnNewDocument", {"source":
            "if (location.hostname.startsWith('fenra.')) addEventListener('DOMContentLoaded', () => window.stop());"})
        state = {}
        for _ in range(4):
            connection.call("Page.navigate", {"url": argument})
            for _ in range(50):
                state = connection.call("Runtime.evaluate", {"expression": "location.href + ' ' + document.readyState",
                                                             "returnByValue": True})
                if state.get("result", {}).get("value") == argument + " complete":
                    return
                time.sleep(0.1)
        raise SystemExit("the page did not load: " + json.dumps(state))
    if command == "eval-at":
        connection = Connection(page_socket_url(port, argument, exact=True))
        command, argument = "eval", sys.argv[4]
    else:
        connection = Connection(page_socket_url(port))
    if command == "eval-blocking":
        connection.call("Network.enable")
        connection.call("Network.setBlockedURLs", {"urls": [argument]})
        command, argument = "eval", sys.argv[4]
    if command == "eval":
        result = connection.call("Runtime.evaluate", {"expression": argument, "awaitPromise": True,
                                                      "returnByValue": True})
        if "exceptionDetails" in result:
            raise SystemExit("exception: " + json.dumps(result["exceptionDetails"]))
        print(json.dumps(result["result"].get("value")))
        return
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Start-up and memory of the shell against a bare engine, measured in one run.

    bench/launch_bench.py --gtk SHELL --headless SHELL [--rounds N] [--gtk-floor PROGRAM]

Run it on an X display for the headed figures (scripts/with-xvfb bench/launch_bench.py ...); without one only
the headless figures are printed.

Start-up: from the moment the process is started to the first paint of the start page (offline, and made
so here: the engine's error page), as the page itself records it (performance.timeOrigin plus the paint entry's start time, both on the wall clock). The shell is
compared with `chromium --app=<the shell's start URL>` on the same profile folder, in alternating rounds, each
with its profile folder left as the round before left it (so both start warm after the first round). Both
open the engine's automation endpoint (the shell through FENRA_WEBVIEW_AUTOMATION=true, the bare engine through
--remote-debugging-port=0) so that the paint time can be read; that costs both the same. Headed, the time the
window first shows content is printed too: the first paint plus nothing, since the page paints into the window.

Memory: the shell's own process (the engine's excluded) after start-up, and after 10,000 concurrent calls from
its local page, its resident set and private memory from /proc; and the size of the stripped executables.
Headed, with --gtk-floor (bench/gtk_window_floor, built beside the benches), the same for a program that only
starts GTK as the shell does and shows one window of the shell's size: what GTK itself costs.
"""
import argparse
import fcntl
import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
import devtools  # noqa: E402

START_URL = "https://music.orvendale.com/music/"
PAINT = ("(() => { const p = performance.getEntriesByName('first-contentful-paint')[0] ||"
         " performance.getEntriesByName('first-paint')[0];"
         " return p ? performance.timeOrigin + p.startTime : null; })()")


def wait_file(path, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with open(path) as f:
                first = f.readline().strip()
            if first:
                return first
        except OSError:
            pass
        time.sleep(0.01)
    raise SystemExit(f"{path} did not appear")


def start_page_socket(port, deadline):
    """The socket of the page target that shows the start page (or the engine's error page in its place)."""
    return devtools.page_socket_url(port, matches=lambda url: url == START_URL or url.startswith("chrome-error:"),
                                    timeout=max(0.0, deadline - time.time()), interval=0.02)


def first_paint(port, timeout=60):
    """The wall-clock time (seconds) of the first paint of the page at the start URL."""
    deadline = time.time() + timeout
    connection = devtools.Connection(start_page_socket(port, deadline))
    while time.time() < deadline:
        try:
            result = connection.call("Runtime.evaluate", {"expression": PAINT, "returnByValue": True})
        except SystemExit:  # between two documents: no context to evaluate in yet
            result = {}
        value = result.get("result", {}).get("value")
        if isinstance(value, (int, float)):
            return value / 1000.0
        time.sleep(0.05)
    raise SystemExit("the start page never painted")


ENGINE_FOLDER = tempfile.mkdtemp(prefix="orv-launch-engine-")


def engine_executable():
    """The engine both starts use: chromium from PATH, behind a wrapper that makes every host name fail to
    resolve at once. The start page then shows the engine's error page, as it does offline, without the
    resolver's timeouts (1 s and 5 s when the name server does not answer) deciding the figures."""
    wrapper = os.path.join(ENGINE_FOLDER, "chromium")
    if not os.path.exists(wrapper):
        found = shutil.which("chromium")
        if not found:
            raise SystemExit("no chromium on PATH")
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\nexec {found} '--host-resolver-rules=MAP * ~NOTFOUND' \"$@\"\n")
        os.chmod(wrapper, 0o755)
    return wrapper


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop_group(process):
    """Ends a bare engine and every process it started (it runs in a process group of its own)."""
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def wait_profile_free(profile):
    """Waits until no browser holds the profile folder, so that the next start does not hand its work to a
    browser that is still ending."""
    lock = os.path.join(profile, "SingletonLock")
    deadline = time.time() + 20
    while time.time() < deadline:
        try:
            # The lock names the browser as "host-pid"; a browser that was killed leaves it behind.
            pid = int(os.readlink(lock).rsplit("-", 1)[1])
            os.kill(pid, 0)
        except (OSError, ValueError, IndexError):
            return
        time.sleep(0.02)


def memory_of(pid):
    """(resident KiB, private KiB) of a process, from /proc."""
    rss = private = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1])
    return rss, private


CALLS = """(async () => {
  const internals = window.__FENRA_INTERNALS__;
  const calls = [];
  for (let i = 0; i < 10000; ++i) calls.push(internals.invoke('plugin:app|version'));
  const results = await Promise.allSettled(calls);
  return results.filter((r) => r.status === 'fulfilled' && r.value === '0.1.0').length;
})()"""


def calls_from_the_local_page(port):
    """Opens the local page in the shell's window and makes 10,000 concurrent calls from it; returns how many
    settled with the right value."""
    connection = devtools.Connection(start_page_socket(port, time.time() + 30))
    connection.call("Page.enable")
    # The local start page would move on to the service; it is held where it is.
    connection.call("Page.addScriptToEvaluateOnNewDocument", {"source":
        "if (location.hostname.startsWith('fenra.')) addEventListener('DOMContentLoaded', () => window.stop());"})
    connection.call("Page.navigate", {"url": "http://fenra.localhost/"})
    deadline = time.time() + 30
    while time.time() < deadline:
        try:
            state = connection.call("Runtime.evaluate", {"expression": "location.href + ' ' + document.readyState",
                                                         "returnByValue": True})
        except SystemExit:
            state = {}
        if state.get("result", {}).get("value") == "http://fenra.localhost/ complete":
            break
        time.sleep(0.05)
    result = connection.call("Runtime.evaluate", {"expression": CALLS, "awaitPromise": True, "returnByValue": True})
    return result.get("result", {}).get("value")


def run_shell(shell, data_home, memory=None, after_calls=None):
    engine_executable()
    env = dict(os.environ, XDG_DATA_HOME=data_home, FENRA_WEBVIEW_AUTOMATION="true",
               WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=ENGINE_FOLDER)
    port_file = os.path.join(data_home, "com.orvendale.music", "DevToolsActivePort")
    if os.path.exists(port_file):
        os.remove(port_file)
    started = time.time()
    process = subprocess.Popen([shell], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        port = int(wait_file(port_file, 60))
        painted = first_paint(port)
        if memory is not None:
            time.sleep(1.0)  # start-up's last allocations settle
            memory.append(memory_of(process.pid))
        if after_calls is not None:
            settled = calls_from_the_local_page(port)
            after_calls.append((settled, memory_of(process.pid)))
    finally:
        stop(process)
        wait_profile_free(os.path.join(data_home, "com.orvendale.music"))
    return painted - started


def run_bare(profile, headless):
    port_file = os.path.join(profile, "DevToolsActivePort")
    if os.path.exists(port_file):
        os.remove(port_file)
    args = [engine_executable(), f"--user-data-dir={profile}", "--remote-debugging-port=0", "--no-first-run",
            "--no-default-browser-check", f"--app={START_URL}"]
    if headless:
        args.insert(1, "--headless")
    if os.geteuid() == 0:
        args[1:1] = ["--no-sandbox", "--test-type"]
    started = time.time()
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        port = int(wait_file(port_file, 60))
        painted = first_paint(port)
    finally:
        stop_group(process)
        wait_profile_free(profile)
    return painted - started


def run_piped(profile, headless):
    """The least that a shell which sets its pages up before they load can take: the engine started over its
    DevTools pipe, told to attach its pages paused, and its first page navigated to the start URL the moment
    it is attached, with no set-up at all."""
    port_file = os.path.join(profile, "DevToolsActivePort")
    if os.path.exists(port_file):
        os.remove(port_file)
    engine_in, to_engine = os.pipe()
    from_engine, engine_out = os.pipe()

    def engine_pipe_fds():
        # The engine reads its commands from fd 3 and writes to fd 4.
        high_in = fcntl.fcntl(engine_in, fcntl.F_DUPFD, 10)
        high_out = fcntl.fcntl(engine_out, fcntl.F_DUPFD, 10)
        os.dup2(high_in, 3)
        os.dup2(high_out, 4)

    args = [engine_executable(), "--remote-debugging-pipe", f"--user-data-dir={profile}", "--remote-debugging-port=0",
            "--no-first-run", "--no-default-browser-check"]
    # As the shell starts it: headless with a blank first page, headed with an empty application window.
    args += ["--headless", "about:blank"] if headless else ["--app=data:text/html,"]
    if os.geteuid() == 0:
        args[1:1] = ["--no-sandbox", "--test-type"]
    started = time.time()
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True, close_fds=False, preexec_fn=engine_pipe_fds)
    os.close(engine_in)
    os.close(engine_out)
    attached = queue.Queue()

    def read_engine():
        # Drains the pipe for as long as the engine runs, so that it never blocks on a full pipe.
        pending = b""
        while True:
            chunk = os.read(from_engine, 65536)
            if not chunk:
                return
            pending += chunk
            *messages, pending = pending.split(b"\0")
            for message in messages:
                event = json.loads(message)
                if event.get("method") == "Target.attachedToTarget" and \
                        event["params"]["targetInfo"]["type"] == "page":
                    attached.put(event["params"])

    reader = threading.Thread(target=read_engine, daemon=True)
    reader.start()

    def send(message):
        os.write(to_engine, json.dumps(message).encode() + b"\0")

    try:
        send({"id": 1, "method": "Target.setAutoAttach",
              "params": {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True}})
        page = attached.get(timeout=60)
        send({"id": 2, "sessionId": page["sessionId"], "method": "Page.navigate", "params": {"url": START_URL}})
        if page.get("waitingForDebugger"):
            send({"id": 3, "sessionId": page["sessionId"], "method": "Runtime.runIfWaitingForDebugger"})
        port = int(wait_file(port_file, 60))
        painted = first_paint(port)
    finally:
        stop_group(process)
        os.close(to_engine)
        reader.join(5)
        os.close(from_engine)
        wait_profile_free(profile)
    return painted - started


def gtk_floor_memory(program):
    """(resident KiB, private KiB) of the GTK floor program once its window has shown, median of three starts."""
    samples = []
    for _ in range(3):
        process = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            time.sleep(1.5)  # as the shell's, measured once start-up has settled
            if process.poll() is not None:
                raise SystemExit(f"{program} ended with status {process.returncode}")
            samples.append(memory_of(process.pid))
        finally:
            stop(process)
    return statistics.median(m[0] for m in samples), statistics.median(m[1] for m in samples)


def measure(name, shell, headless, rounds, gtk_floor=None):
    data_home = tempfile.mkdtemp(prefix="orv-launch-")
    profile = os.path.join(data_home, "com.orvendale.music")
    try:
        shell_times, bare_times, piped_times, memory, after_calls = [], [], [], [], []
        # One round of each first, not counted: the profile folder is made and all meet a warm disk cache.
        # The shell's also makes 10,000 calls from its local page once it has started, for its memory after.
        run_shell(shell, data_home, after_calls=after_calls)
        run_bare(profile, headless)
        run_piped(profile, headless)
        for _ in range(rounds):
            shell_times.append(run_shell(shell, data_home, memory))
            bare_times.append(run_bare(profile, headless))
            piped_times.append(run_piped(profile, headless))
        s, b, p = (statistics.median(times) for times in (shell_times, bare_times, piped_times))
        print(f"{name}: process start to the start page's first paint, median of {rounds} alternating rounds:"
              f" shell {s * 1000:.0f} ms, bare chromium --app {b * 1000:.0f} ms, ratio {s / b:.2f}"
              f" (goal 1.10); shell rounds {[round(t * 1000) for t in shell_times]},"
              f" bare rounds {[round(t * 1000) for t in bare_times]}")
        print(f"{name}: the engine over its pipe, first page navigated as soon as it is attached (no set-up):"
              f" {p * 1000:.0f} ms, {p / b:.2f} of bare --app; the shell takes {s / p:.2f} of it;"
              f" rounds {[round(t * 1000) for t in piped_times]}")
        rss = statistics.median(m[0] for m in memory)
        private = statistics.median(m[1] for m in memory)
        print(f"{name}: shell process after start-up (engine excluded): RSS {rss / 1024:.1f} MB"
              f" (ratio to the 20 MB goal {rss / 1024 / 20:.2f}), private {private / 1024:.1f} MB")
        if gtk_floor:
            floor_rss, floor_private = gtk_floor_memory(gtk_floor)
            print(f"{name}: a program that only starts GTK as the shell does and shows one window: RSS"
                  f" {floor_rss / 1024:.1f} MB (ratio to the 20 MB goal {floor_rss / 1024 / 20:.2f}), private"
                  f" {floor_private / 1024:.1f} MB; the shell's RSS is {rss / floor_rss:.2f} of it,"
                  f" {(rss - floor_rss) / 1024:.1f} MB more")
        settled, (rss, private) = after_calls[0]
        print(f"{name}: shell process after 10,000 concurrent calls from its local page ({settled} settled with"
              f" the right value): RSS {rss / 1024:.1f} MB (ratio to the 25 MB goal {rss / 1024 / 25:.2f}),"
              f" private {private / 1024:.1f} MB")
    finally:
        shutil.rmtree(data_home, ignore_errors=True)


def stripped_size(path):
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "stripped")
        subprocess.run(["strip", "-o", copy, path], check=True)
        return os.path.getsize(copy)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gtk", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--gtk-floor", help="bench/gtk_window_floor, for what GTK itself costs (headed only)")
    options = parser.parse_args()
    for path in (options.gtk, options.headless):
        size = stripped_size(path)
        print(f"stripped {os.path.basename(path)}: {size / 1e6:.2f} MB (ratio to the 3 MB goal {size / 3e6:.2f})")
    measure("headless", options.headless, True, options.rounds)
    if os.environ.get("DISPLAY"):
        measure("headed", options.gtk, False, options.rounds, options.gtk_floor)
    else:
        print("headed: no display (run under scripts/with-xvfb for these figures)")
    shutil.rmtree(ENGINE_FOLDER, ignore_errors=True)


if __name__ == "__main__":
    main()

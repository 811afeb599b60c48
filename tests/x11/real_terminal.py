#!/usr/bin/env python3
"""Key-press entry in a real terminal under X, driven with X key events:
Alt+a in xterm (which sends ESC a only when asked) and in a VTE terminal,
and Shift+# on the X layout de with the country Germany, stored as the keys
that type them; the terminal's own Alt setting comes back at the end.

Usage: real_terminal.py BUILD_DIR xterm|sakura. Exits 77 (skipped) where
Xvfb, xdotool, setxkbmap or the terminal is missing. Every process it starts
is its own and is ended by pid; every wait is bounded."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1])
terminal = sys.argv[2]
for tool in ("Xvfb", "xdotool", "setxkbmap", terminal):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(SKIP)

work = tempfile.mkdtemp(prefix="setup161-x11-")
started = []  # (process) ended at exit, newest first
log_path = os.path.join(work, "screen.log")


def fail(msg):
    print("FAIL:", msg)
    print("screen so far:", text()[-600:])
    sys.exit(1)


def text():
    """The program's output so far without control sequences."""
    try:
        raw = open(log_path, "rb").read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""
    return re.sub(r"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>78DEHM])", "", raw)


def wait_for(s, after, limit=15):
    """Waits until `s` shows in the output after offset `after`; returns the
    offset past it."""
    end = time.time() + limit
    while time.time() < end:
        t = text()
        i = t.find(s, after)
        if i >= 0:
            return i + len(s)
        time.sleep(0.05)
    fail(f"timed out waiting for {s!r}")


def wait_quiet(limit=15):
    """Waits until the program has written nothing for half a second."""
    end = time.time() + limit
    size, since = -1, time.time()
    while time.time() < end:
        now = os.path.getsize(log_path)
        if now != size:
            size, since = now, time.time()
        elif time.time() - since > 0.5:
            return
        time.sleep(0.05)
    fail("the screen does not settle")


def xdo(*args):
    subprocess.run(["xdotool", *args], env=env, check=True, timeout=20)


def keys(*names):
    for k in names:
        xdo("key", "--delay", "30", k)


def cleanup():
    for p in reversed(started):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(3)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    shutil.rmtree(work, ignore_errors=True)


def main():
    global env
    # A display of its own: Xvfb picks a free number and tells it.
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0",
                             "1024x768x24"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    started.append(xvfb)
    os.close(w)
    display = b""
    end = time.time() + 15
    while time.time() < end and not display.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        display += chunk
    os.close(r)
    if not display.strip():
        print("skipped: Xvfb did not start")
        sys.exit(SKIP)
    env = dict(os.environ, DISPLAY=":" + display.decode().strip(), LANG="C.UTF-8",
               NO_AT_BRIDGE="1")
    env.pop("TERM", None)
    subprocess.run(["setxkbmap", "us"], env=env, check=True, timeout=20)

    inner = [sys.executable, os.path.join(HERE, "pty_log.py"), log_path,
             os.path.join(build, "setup161")]
    if terminal == "xterm":
        cmd = ["xterm", "-geometry", "80x25", "-e", *inner]
    else:
        cmd = [terminal, "-c", "80", "-r", "25", "-x", " ".join(inner)]
    term = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    started.append(term)
    windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                              str(term.pid)], env=env, capture_output=True, text=True,
                             timeout=30).stdout.split()
    if not windows:
        fail("no window of the terminal")
    xdo("windowfocus", "--sync", windows[-1])

    # What is pressed (X key names, or an X layout to switch to), and the
    # text the screen then shows.
    steps = [
        ([], "Enter setup file name to be used :"),
        (["Return"], "SETUP MAIN MENU"),
        (["7"], "3-Germany"),
        (["3"], "W.GERMANY"),
        (["0"], "selection function:"),
        (["3"], "2-Add"),
        (["2"], "location number:"),
        (["0", "1", "Return"], "another key number:"),
        (["Return"], "Mode: Direct"),
        (["alt+a"], "{<ALT>a}"),
        (["layout de", "shift+numbersign", "layout us"], "'"),
        (["Return"], "Accept it ?"),
        (["Return"], "location number:"),
        (["Escape"], "2-Add"),
        (["0"], "SETUP MAIN MENU"),
        (["2"], "saved as:"),
    ]
    at = 0
    for pressed, shown in steps:
        for k in pressed:
            if k.startswith("layout "):
                subprocess.run(["setxkbmap", k.split()[1]], env=env, check=True, timeout=20)
            else:
                keys(k)
        at = wait_for(shown, at, 30 if at == 0 else 15)
    keys("Return")
    end = time.time() + 30
    while time.time() < end and not os.path.exists(os.path.join(work, "DEFAULT.MAP")):
        time.sleep(0.05)
    wait_quiet()
    keys("0")
    try:
        term.wait(20)
    except subprocess.TimeoutExpired:
        fail("the terminal did not end with the program")

    export = subprocess.run([os.path.join(build, "setup161-tool"), "export", "DEFAULT.MAP"],
                            cwd=work, capture_output=True, text=True, timeout=60)
    line = next((k for k in export.stdout.splitlines() if k.startswith("key 01 Normal:")), "")
    if not re.match(r"key 01 Normal: 58 31 58 44 14 44 +# \{<ALT>a\}'$", line):
        fail(f"key 01 stored as: {line!r} ({export.stderr.strip()})")
    modes = open(log_path + ".modes", "rb").read().split(b"\n")
    if modes[0] != modes[1]:
        fail(f"Alt setting before and after: {modes[:2]}")
    if terminal == "xterm" and not modes[0]:
        fail("xterm did not answer the mode request")
    print("ok", terminal, line, modes[:2])


signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
try:
    main()
finally:
    cleanup()

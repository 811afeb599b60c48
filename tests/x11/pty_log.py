#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of its own inside the terminal this
runs in, passing every byte through unchanged both ways, and appends what
the command writes to LOG, so that a test can see the screen's text.

Usage: pty_log.py LOG COMMAND [ARG...]. Before the command starts and after
it has ended, asks the terminal for the state of xterm's mode 1036 (DECRQM)
and writes both answers (empty where the terminal gives none) to
LOG.modes, one a line."""
import os
import pty
import select
import sys
import termios
import time
import tty
import fcntl
import struct


def mode_1036():
    os.write(1, b"\x1b[?1036$p")
    answer = b""
    end = time.time() + 2
    while time.time() < end and not answer.endswith(b"y"):
        r, _, _ = select.select([0], [], [], 0.1)
        if r:
            answer += os.read(0, 64)
    return answer.replace(b"\x1b", b"ESC")


def main():
    log = open(sys.argv[1], "ab", buffering=0)
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    before = mode_1036()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execv(sys.argv[2], sys.argv[2:])
    try:
        while True:
            r, _, _ = select.select([0, master], [], [], 0.5)
            if master in r:
                try:
                    b = os.read(master, 65536)
                except OSError:
                    break
                if not b:
                    break
                os.write(1, b)
                log.write(b)
            if 0 in r:
                os.write(master, os.read(0, 4096))
        os.waitpid(pid, 0)
        after = mode_1036()
        with open(sys.argv[1] + ".modes", "wb") as f:
            f.write(before + b"\n" + after + b"\n")
    finally:
        termios.tcsetattr(0, termios.TCSANOW, saved)


main()

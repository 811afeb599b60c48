"""The scenarios of harness.py, each on the booted guest.

Each asserts what a person at the virtual PC would see (the console's cells
and colours, read from /dev/vcsa1) and the kernel state the program leaves
behind.
"""

import os
import time

from vm import Fail, Kbsim

YELLOW_ON_BLUE = 0x1E
K_UNICODE = 3
K_RAW = 0
KD_TEXT = 0


def show_state(g):
    """What the screen showed and what the programs said, after a failure."""
    try:
        print("tty1 showed:\n" + str(g.screen(attrs=False)), flush=True)
        print(g.sh("for f in $RUN/*.err $RUN/*.ioctl; do [ -s \"$f\" ] && "
                   "{ echo \"== $f\"; tail -n 20 \"$f\"; }; done; true")[1], flush=True)
    except Fail as e:
        print(f"(the guest does not answer: {e})", flush=True)
    print("console:\n" + g.console_text(1500), flush=True)


def check(cond, what, screen=None):
    if not cond:
        raise Fail(what + (f"\nscreen:\n{screen}" if screen else ""))


def kd(g, tty=1):
    """The console's keyboard mode, console mode and LEDs."""
    out = g.ok(f"$PROBE kd /dev/tty{tty}").split()
    return {k: int(v) for k, v in (w.split("=") for w in out)}


def wait_kbmode(g, mode, timeout=5):
    end = time.monotonic() + timeout
    while True:
        now = kd(g)["kbmode"]
        if now == mode or time.monotonic() > end:
            return now
        time.sleep(0.1)


def text_at(screen, x, y, text, attr=None):
    """The text at column x of row y, in attribute attr. A blank shows only
    its background: the console erases in the colour without its intensity
    (0x16 for 0x1E), which looks the same."""
    got = screen.at(x, y, len(text))
    check(got == text, f"row {y} column {x}: {got!r}, expected {text!r}", screen)
    if attr is not None:
        def wrong(i):
            a = screen.attr(x + i, y)
            return a & 0xF0 != attr & 0xF0 if text[i] == " " else a != attr
        bad = [(x + i, screen.attr(x + i, y)) for i in range(len(text)) if wrong(i)]
        check(not bad, f"row {y} column {x} {text!r}: attributes "
              f"{', '.join(f'{c}:{a:02x}' for c, a in bad[:5])}, expected {attr:02x}", screen)


def finish(g, name, timeout=15):
    status, out = g.sh(f"finish {name} {timeout * 1000}", timeout=timeout + 5)
    check(status == 0, out)
    return int(out.strip())


def keys_reach_console(g, name):
    """A shell's read on tty1 gets a line typed on the keyboard."""
    g.ok(f"reader {name}")
    g.type_text("ok\n")
    status, out = g.sh(f"waitfile $RUN/{name}.line 5000 && cat $RUN/{name}.line")
    check(status == 0 and out.strip() == "ok",
          f"the keys typed did not reach the console (read: {out.strip()!r})")


# ---------------------------------------------------------------- 1. console


def console(g):
    before = kd(g)
    check(before["kbmode"] == K_UNICODE, f"console starts in keyboard mode {before}")
    # A name that does not exist: one warning beep and the choice, then
    # '0' for the title screen with its name prompt.
    g.ok("start main setup161 NOSUCH.MAP")
    s = g.wait_screen("File not found!")
    text_at(s, 15, 19, "File not found!", YELLOW_ON_BLUE)
    text_at(s, 15, 20, "Hit '0' to enter file name again,", YELLOW_ON_BLUE)
    ioctl = g.ok("cat $RUN/main.ioctl")
    tone = [l for l in ioctl.splitlines() if l.startswith("ioctl 0x4b30 ")]
    # 515 Hz for 180 ms: (180 << 16) | 1193182 / 515.
    check(tone, f"no KDMKTONE call; console ioctls:\n{ioctl}")
    check(tone[0] == "ioctl 0x4b30 arg 0xb4090c ret 0 errno 0", f"the tone: {tone[0]}")

    g.key("0")
    s = g.wait_screen("Enter setup file name to be used :")
    s = g.screen()
    check((s.rows, s.cols) == (25, 80), f"console is {s.cols}x{s.rows}")
    text_at(s, 22, 7, "     PROGRAMMABLE KEYBOARD      ", YELLOW_ON_BLUE)
    text_at(s, 22, 9, "   Setup Program version 5.3    ", YELLOW_ON_BLUE)
    text_at(s, 15, 14, "Enter setup file name to be used :", YELLOW_ON_BLUE)
    text_at(s, 15, 16, "[Enter] to use default factory setting,", YELLOW_ON_BLUE)
    text_at(s, 15, 17, "[ESC] to exit.", YELLOW_ON_BLUE)
    # The whole screen is blue, blanks included.
    off = [(x, y) for y in range(1, 26) for x in range(1, 81) if s.attr(x, y) & 0x70 != 0x10]
    check(not off, f"cells not on blue: {off[:8]}", s)
    during = kd(g)
    check(during["kdmode"] == KD_TEXT, f"console mode while running: {during}")

    g.key("ret")
    g.wait_screen("SETUP MAIN MENU", "Enter selection function:")
    g.key("0")
    status = finish(g, "main")
    check(status == 0, f"exit status {status}")
    after = kd(g)
    check(after["kbmode"] == before["kbmode"] and after["kdmode"] == KD_TEXT,
          f"console after the exit: {after}, before: {before}")
    # The screen is cleared in the console's own colours, and what comes
    # next starts at the top in those colours.
    g.ok("printf 'after exit' > /dev/tty1")
    s = g.screen()
    text_at(s, 1, 1, "after exit", 0x07)
    left = [(x, y, s.attr(x, y)) for y in range(1, 26) for x in range(1, 81)
            if (y > 1 or x > 10) and (s.at(x, y, 1) != " " or s.attr(x, y) != 0x07)]
    check(not left, f"cells left by the program after its exit: {left[:5]}", s)
    keys_reach_console(g, "after")


ALL = [("console", console)]

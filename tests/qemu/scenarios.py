"""The scenarios of harness.py, each on the booted guest.

Each asserts what a person at the virtual PC would see (the console's cells
and colours, read from /dev/vcsa1) and the kernel state the program leaves
behind.
"""

import json
import os
import re
import subprocess
import time

from vm import Fail, Kbsim

YELLOW_ON_BLUE = 0x1E
K_UNICODE = 3
K_RAW = 0
KD_TEXT = 0
GAVE_UP = 4  # exit status of /d:port when the download failed and '0' ended it


def show_state(g):
    """What the screen showed and what the programs said, after a failure."""
    try:
        print("tty1 showed:\n" + str(g.screen(attrs=False)), flush=True)
        print(g.sh("for f in $RUN/*.err $RUN/*.ioctl $RUN/*.out $RUN/usbmon_*.log; do "
                   "[ -s \"$f\" ] && { echo \"== $f\"; tail -n 20 \"$f\"; }; done; ls $RUN; "
                   "ps -o pid,ppid,stat,args | grep -v ' \\[' ; echo '== dmesg'; "
                   "dmesg | tail -n 12; true")[1], flush=True)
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


def wait_kbmode(g, mode, timeout=20):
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
    s = g.wait_screen("File not found!", "Hit '0' to enter file name again,", "'ESC' to exit.")
    text_at(s, 15, 19, "File not found!", YELLOW_ON_BLUE)
    text_at(s, 15, 20, "Hit '0' to enter file name again,", YELLOW_ON_BLUE)
    ioctl = g.ok("cat $RUN/main.ioctl")
    tone = [l for l in ioctl.splitlines() if l.startswith("ioctl 0x4b30 ")]
    # 515 Hz for 180 ms: (180 << 16) | 1193182 / 515.
    check(tone, f"no KDMKTONE call; console ioctls:\n{ioctl}")
    check(tone[0] == "ioctl 0x4b30 arg 0xb4090c ret 0 errno 0", f"the tone: {tone[0]}")

    g.key("0")
    s = g.wait_screen("PROGRAMMABLE KEYBOARD", "Setup Program version 5.3",
                      "Enter setup file name to be used :", "[ESC] to exit.")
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

    # Enter: the factory file, and the main menu in its window (columns
    # 11-67 from row 3), the cursor where the choice is read.
    g.key("ret")
    s = g.wait_screen("SETUP MAIN MENU", "Enter selection function:")
    text_at(s, 19, 5, "SETUP MAIN MENU", YELLOW_ON_BLUE)
    text_at(s, 19, 6, "===============", YELLOW_ON_BLUE)
    text_at(s, 48, 5, ">> DEFAULT.MAP", YELLOW_ON_BLUE)
    text_at(s, 19, 8, "1. Open setup file.", YELLOW_ON_BLUE)
    text_at(s, 19, 18, "0. Exit.", YELLOW_ON_BLUE)
    text_at(s, 19, 20, "Enter selection function:", YELLOW_ON_BLUE)
    end = time.monotonic() + 3
    while s.cursor != (45, 20) and time.monotonic() < end:
        time.sleep(0.1)  # the picture may be on screen before the cursor moves
        s = g.screen(attrs=False)
    check(s.cursor == (45, 20), f"cursor at {s.cursor}, not column 45 of row 20", s)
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


# ---------------------------------------------------------------- 2, 3. capture

# Keys pressed on the PC keyboard, and the key number each must give (the
# capture's table): Shift, Ctrl and Alt alone, left and right apart, the
# keypad Enter, the lock keys, Print Screen and Pause; 'a' held (its second
# make is a repeat and gives nothing), released and pressed again; 6 5 typed
# in code mode (Num Lock on, then off again).
CAPTURE = [
    (["shift"], [44]), (["shift_r"], [57]), (["ctrl"], [30]), (["ctrl_r"], [111]),
    (["alt"], [58]), (["alt_r"], [110]), (["kp_enter"], [109]), (["caps_lock"], [64]),
    (["scroll_lock"], [100]), (["print"], [77]), (["pause"], [79]),
    ("hold-a", [31, 31]), ("code-65", [65]),
]


def to_capture(g, name, *env):
    """Starts the program on SHOP.MAP and goes to key-press entry for location 01."""
    g.ok("cp /usr/share/setup161/DEFAULT.MAP /work/SHOP.MAP")
    g.ok(f"start {name} {' '.join(env)} setup161 SHOP.MAP")
    g.wait_screen("SETUP MAIN MENU", "Enter selection function:")
    g.key("3")
    g.wait_screen("1-Edit  2-Add  3-Move")
    g.key("2")
    g.wait_screen("Enter key location number:")
    g.type_text("01\n")
    g.wait_screen("Enter another key number:")
    g.key("ret")
    return g.wait_screen("Enter key codes to be sent. (max 20)", "Mode: Direct")


def press_capture_keys(g):
    """Presses CAPTURE's keys. The keyboard keeps their order, so only the
    mode changes wait for the screen."""
    for keys, _ in CAPTURE:
        if keys == "hold-a":
            g.key_event("a", True)
            g.key_event("a", True)  # a second make while held: a repeat
            time.sleep(0.1)
            g.key_event("a", False)
            g.key("a")
        elif keys == "code-65":
            g.key("num_lock")
            g.wait_screen("Mode: Code", "Enter Code:")
            g.type_text("65\n")
            g.key("num_lock")
            g.wait_screen("Mode: Direct")
        else:
            g.key(*keys)


def saved_record(g, path):
    """The first record of a setup file (location 01 at Normal)."""
    out = g.ok(f"od -An -tu1 -v -N 40 {path}").split()
    n = int(out[0])
    return [int(v) for v in out[:n + 1]]


def capture_and_save(g, name, env, during_capture=None):
    """Enters CAPTURE's keys for location 01, saves, checks the saved record
    and ends the program; the console's state in the capture and after it."""
    to_capture(g, name, *env)
    during = during_capture() if during_capture else None
    press_capture_keys(g)
    g.key("ret")
    g.wait_screen("Accept it ?")
    g.key("ret")
    g.wait_screen("Enter key location number:")
    after = kd(g)
    g.key("esc")
    g.wait_screen("1-Edit  2-Add  3-Move")
    g.key("0")
    g.wait_screen("SETUP MAIN MENU")
    g.key("2")
    g.wait_screen("Enter file name to be saved as: SHOP.MAP")
    g.key("ret")
    g.ok("waitfile /work/SHOP.bak 5000")
    g.wait_screen("Enter selection function:")
    codes = [n for _, ns in CAPTURE for n in ns]
    got = saved_record(g, "/work/SHOP.MAP")
    # Length, the location's type and key cap, the count, the codes.
    want = [len(codes) + 4, 1, 1, 1, len(codes)] + codes
    check(got == want, f"the saved record of location 01: {got}, expected {want}")
    g.key("0")
    status = finish(g, name)
    check(status == 0, f"exit status {status}")
    return during, after


def vt_capture(g):
    before = kd(g)
    during, after = capture_and_save(g, "vt", ["SETUP161_CAPTURE=vt"],
                                     lambda: wait_kbmode(g, K_RAW))
    check(during == K_RAW, f"keyboard mode during the capture: {during}, not raw")
    check(after["kbmode"] == before["kbmode"],
          f"keyboard mode after the capture: {after['kbmode']}, before {before['kbmode']}")
    end = kd(g)
    check(end == before, f"console after the exit: {end}, before: {before}")

    # Killed outright during the capture: the watchdog gives the mode back,
    # and keys reach a shell on that console again.
    to_capture(g, "killed", "SETUP161_CAPTURE=vt")
    check(wait_kbmode(g, K_RAW) == K_RAW, "the capture did not put the console in raw mode")
    g.ok("kill -9 $(cat $RUN/killed.pid)")
    check(finish(g, "killed") == 137, "the program did not die of SIGKILL")
    mode = wait_kbmode(g, before["kbmode"])
    check(mode == before["kbmode"], f"keyboard mode after kill -9: {mode}, before "
          f"{before['kbmode']}: the watchdog did not restore it")
    status, out = g.sh("for i in $(seq 200); do pidof setup161 || exit 0; usleep 100000; done; "
                       "exit 1", timeout=40)
    check(status == 0, f"the watchdog is still running: {out}")
    keys_reach_console(g, "after_kill")


def evdev_capture(g):
    before = kd(g)
    check(g.sh("ls /dev/input/event0")[0] == 0, "no /dev/input/event0")
    # Keys are pressed once the source has the keyboard open (and grabbed).
    opened = ("for i in $(seq 1000); do ls -l /proc/$(cat $RUN/evdev.pid)/fd | "
              "grep -q /dev/input/event0 && exit 0; usleep 20000; done; exit 1")
    capture_and_save(g, "evdev", ["SETUP161_CAPTURE=evdev"],
                     lambda: check(g.sh(opened, timeout=40)[0] == 0, "the program never opened event0"))
    # The source is the one asked for: the vt source would have put the
    # console into raw mode (KDSKBMODE 0).
    ioctl = g.ok("cat $RUN/evdev.ioctl")
    check("ioctl 0x4b45 arg 0x0 " not in ioctl, f"the vt source ran:\n{ioctl}")
    end = kd(g)
    check(end["kbmode"] == before["kbmode"], f"keyboard mode after the exit: {end}")


# ---------------------------------------------------------------- 4. UART


def termios_of(g, dev):
    return g.ok(f"stty -F {dev} -g").strip()


def uart(g):
    dev = "/dev/ttyS1"
    shop = os.path.join(g.build, "data", "DEFAULT.MAP")
    g.ok("cp /usr/share/setup161/DEFAULT.MAP /work/SHOP.MAP")
    # Settings of the port's own, which the program must give back.
    g.ok(f"stty -F {dev} 19200 cs7 parenb -cstopb")
    before = termios_of(g, dev)

    # The whole image, byte for byte, over the emulated 8250.
    got = os.path.join(g.rundir, "got.map")
    kb = Kbsim(g, "kbsim", "--out", got, "--expect", shop)
    t0 = time.monotonic()
    g.ok("start ok setup161 SHOP.MAP /d:2")
    g.wait_screen("Download setup file to keyboard.")
    status = finish(g, "ok", timeout=120)
    seconds = time.monotonic() - t0
    check(status == 0, f"exit status {status} after the download")
    check(kb.wait(10) == 0, f"kbsim: {kb.text()}")
    check("equal to" in kb.text(), f"kbsim: {kb.text()}")
    check(open(got, "rb").read() == open(shop, "rb").read(), "the received image differs")
    print(f"  download over ttyS1 in {seconds:.1f} s", flush=True)
    after = termios_of(g, dev)
    check(after == before, f"termios after the download: {after}, before: {before}")

    # Cancelled at the prompt after an error reply.
    kb = Kbsim(g, "kbsim_cancel", "--error-at", "5")
    g.ok("start cancel setup161 SHOP.MAP /d:2")
    g.wait_screen("communication error,", "type '1' to retry, '0' to cancel")
    g.key("0")
    status = finish(g, "cancel")
    check(status == GAVE_UP, f"exit status {status} after the cancel")
    kb.stop()
    after = termios_of(g, dev)
    check(after == before, f"termios after the cancel: {after}, before: {before}")

    # Ended by SIGTERM in the middle of the transfer (a paced line keeps it
    # going for half a minute).
    kb = Kbsim(g, "kbsim_term", "--baud", "9600")
    g.ok("start term setup161 SHOP.MAP /d:2")
    g.wait_screen("In communication with Keyboard, please wait...")
    s = g.screen(attrs=False)
    g.ok("kill -TERM $(cat $RUN/term.pid)")
    status = finish(g, "term")
    kb.stop()
    check(status == 128 + 15, f"exit status {status} after SIGTERM")
    check("download successful!" not in "\n".join(s.text), "the download was over", s)
    after = termios_of(g, dev)
    check(after == before, f"termios after SIGTERM: {after}, before: {before}")

    # A port that does not exist, and one that another program holds: the
    # reason on the bottom row, then the prompt.
    for name, env, prep, message in [
            ("missing", "SETUP161_COM2=/dev/ttyS9", "true",
             "cannot open /dev/ttyS9: No such file or directory"),
            ("busy", "", f"($PROBE hold {dev} 30000 > $RUN/hold.out 2>&1 &) && "
             "waitfile $RUN/hold.out 5000", f"{dev} is in use by another program")]:
        g.ok(prep)
        g.ok(f"start {name} {env} setup161 SHOP.MAP /d:2")
        s = g.wait_screen(message, "communication error,", "type '1' to retry, '0' to cancel")
        check(s.row(25).startswith(message), f"{name}: row 25 is {s.row(25)!r}", s)
        g.key("0")
        status = finish(g, name)
        check(status == GAVE_UP, f"{name}: exit status {status}")
    g.ok("kill $(pidof qemu_probe)")
    after = termios_of(g, dev)
    check(after == before, f"termios after all: {after}, before: {before}")


# ---------------------------------------------------------------- 5. connector

SERIO = "serio0"


def atkbd_back(g, what):
    """serio0 is the PC's keyboard again, and keys reach the console."""
    status, out = g.sh(f"wait_driver {SERIO} atkbd 5000")
    check(status == 0, f"{what}: {out.strip()}")
    check(g.sh("ls /dev/serio_raw0")[0] != 0, f"{what}: /dev/serio_raw0 is still there")
    keys_reach_console(g, "keys_" + what.replace(" ", "_"))


def connector(g):
    g.ok("cp /usr/share/setup161/DEFAULT.MAP /work/SHOP.MAP")
    check(g.ok(f"driver {SERIO}").strip() == "atkbd", "serio0 does not start with atkbd")

    # The emulated PS/2 keyboard answers the enter-setup byte with 0xFE
    # (resend): the failure is shown, the keyboard is back before the
    # program waits for a key, and '0' at the prompt ends the program.
    g.ok("start kbd setup161 SHOP.MAP /d:3")
    s = g.wait_screen("---- error code 1 --- fe")
    status, out = g.sh(f"wait_driver {SERIO} atkbd 2000")
    check(status == 0, f"the keyboard is not given back while the message waits for a key: "
          f"{out.strip()}", s)
    g.key("spc")
    s = g.wait_screen("communication error,", "type '1' to retry, '0' to cancel")
    g.key("0")
    status = finish(g, "kbd")
    check(status == GAVE_UP, f"exit status {status} after the cancel: not the failed download's")
    check("download successful!" not in "\n".join(s.text), "success reported", s)
    atkbd_back(g, "after the download")

    # The tool: a failure on its standard output and in its status.
    status, out = g.sh("setup161-tool download /work/SHOP.MAP --port connector --retries 0 "
                       "2>&1", timeout=60)
    check(status != 0, f"the tool reported success:\n{out}")
    check("connector" in out and "failed" in out and ": ok" not in out,
          f"the tool's report:\n{out}")
    atkbd_back(g, "after the tool")

    # Killed outright while it holds the keyboard: frozen at a moment the
    # port is bound to serio_raw, then SIGKILL; the guard binds atkbd again.
    for name, start in [
            ("tool", "(setup161-tool download /work/SHOP.MAP --port connector --retries 100 "
             "> $RUN/tool.out 2>&1 & echo $! > $RUN/tool.pid)"),
            ("kbd9", "start kbd9 setup161 SHOP.MAP /d:3 > /dev/null")]:
        g.ok(start)
        caught = False
        for attempt in range(10):
            status, out = g.sh(f"$PROBE catch $(cat $RUN/{name}.pid) {SERIO} 5000", timeout=10)
            print(f"  {name}: {out.strip()}", flush=True)
            if status == 0:
                caught = True
                break
            if name == "tool":
                continue
            # setup161 waits for a key after each failure: '1' at the prompt
            # takes the keyboard again.
            g.key("spc")
            g.wait_screen("type '1' to retry, '0' to cancel")
            g.key("1")
        check(caught, f"{name}: never caught holding the keyboard: {out}")
        check(g.ok(f"driver {SERIO}").strip() == "serio_raw", f"{name}: not bound to serio_raw")
        g.ok(f"kill -9 $(cat $RUN/{name}.pid)")
        atkbd_back(g, f"after kill -9 of {name}")
        status, out = g.sh("for i in $(seq 200); do pidof setup161 setup161-tool || exit 0; "
                           "usleep 100000; done; exit 1", timeout=40)
        check(status == 0, f"{name}: the guard is still running: {out}")


# ---------------------------------------------------------------- 6. USB adapter

USB_TTY = "/dev/ttyUSB0"
LATENCY_TIMER = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"
# A real FT232 starts with a latency timer of 16 ms; QEMU's starts at 0.
CHIP_LATENCY = 16
# The FTDI set-latency request: vendor request 9, host to device.
SET_LATENCY = ("40", "09")
THIRD = 219  # of the 658 records
# The group that owns serial devices on Debian (udev's rule), and an
# operator in it: the tool asks for low latency without privileges.
DIALOUT = 20
OPERATOR = f"$PROBE as 1000 1000 {DIALOUT}"


def usb_ready(g):
    """Waits for ttyUSB0, gives its chip a real FT232's latency timer, then
    its device node the owner and mode udev gives it. In that order: a tool
    that waits for the device opens it (and asks for low latency) as soon
    as the operator may."""
    status, out = g.sh(f"waitfile {LATENCY_TIMER} 10000 && waitfile {USB_TTY} 5000 && "
                       f"echo {CHIP_LATENCY} > {LATENCY_TIMER} && cat {LATENCY_TIMER} && "
                       f"chgrp {DIALOUT} {USB_TTY} && chmod 660 {USB_TTY}")
    check(status == 0 and out.strip() == str(CHIP_LATENCY),
          f"{USB_TTY} is not there or does not take a latency timer: {out.strip()}")


def latency_now(g):
    return int(g.ok(f"cat {LATENCY_TIMER}").strip())


def latency_order(log, before, whole):
    """What is wrong with the set-latency requests of one transfer (usbmon's
    short form from usbmon_stop), or None: the last one before the first
    bytes sent asks for 1, none after that asks for anything else until the
    last one, which gives `before` back after the last bytes of a `whole`
    transfer (a program ended in the middle gives it back with the rest of
    its last frame still on the way out of the driver)."""
    events = []
    for line in log.splitlines():
        w = line.split()
        if w and w[0] == "lost" and w[1] != "0":
            return f"usbmon lost {w[1]} events: its record is not whole"
        if w and w[0] == "data":
            events.append(("data", int(w[1])))
        elif w and w[0] == "control" and tuple(w[1:3]) == SET_LATENCY:
            events.append(("latency", int(w[3], 16)))
    data = [i for i, e in enumerate(events) if e[0] == "data"]
    if not data:
        return "no bytes were sent"
    first, last = data[0], data[-1]
    ask = [v for i, (k, v) in enumerate(events) if k == "latency" and i < first]
    if not ask or ask[-1] != 1:
        return f"latency before the first frame: {ask or 'never set'}, not 1"
    later = [(i, v) for i, (k, v) in enumerate(events) if k == "latency" and i > first]
    if not later or later[-1][1] != before or (whole and later[-1][0] < last):
        return (f"latency after the transfer: {[v for _, v in later] or 'never set'}, "
                f"not {before} again")
    if any(v != 1 for _, v in later[:-1]):
        return f"latency set to {[v for _, v in later]} during the transfer"
    return None


class UsbTransfer:
    """kbsim on the adapter's line, usbmon on its bus and QEMU's trace of
    the adapter's control requests, around one transfer."""

    def __init__(self, g, name, *kbsim_args):
        self.g, self.name = g, name
        self.kb = Kbsim(g, "kbsim_" + name, *kbsim_args, device=g.usb_line)
        self.trace_at = os.path.getsize(g.trace_log) if os.path.exists(g.trace_log) else 0
        g.ok(f"usbmon_start {name} ttyUSB0")
        self.log = None

    def record_reached(self, n, timeout=30):
        """Until kbsim (--verbose) has answered record n."""
        end = time.monotonic() + timeout
        while True:
            got = re.findall(r"reply R(\d{3})", open(self.kb.err).read())
            if got and int(got[-1]) >= n:
                return
            check(self.kb.proc.poll() is None and time.monotonic() < end,
                  f"kbsim did not get to record {n}: {self.kb.text()[-500:]}")
            time.sleep(0.05)

    def stop_usbmon(self):
        self.log = self.g.ok(f"usbmon_stop {self.name}")
        return self.log

    def device_requests(self):
        """The set-latency values the adapter received, by QEMU's trace."""
        with open(self.g.trace_log, errors="replace") as f:
            f.seek(self.trace_at)
            return [int(v, 16) for v in
                    re.findall(r"got control 0x4009, value 0x([0-9a-f]+)", f.read())]

    def check_latency(self, whole=True):
        """Low latency while the port was the program's, the chip's own
        timer again after it: on the bus in order, at the device, in sysfs."""
        log = self.log if self.log is not None else self.stop_usbmon()
        wrong = latency_order(log, CHIP_LATENCY, whole)
        check(wrong is None, f"{self.name}: {wrong}\nusbmon:\n{log}")
        seen = self.device_requests()
        check(1 in seen and seen[-1] == CHIP_LATENCY,
              f"{self.name}: the adapter received the latency values {seen}")
        now = latency_now(self.g)
        check(now == CHIP_LATENCY, f"{self.name}: {LATENCY_TIMER} is {now} after the transfer")


def usb_guard(g, name):
    """The guard process of a download (the one child of the program)."""
    kids = g.ok(f"children $(cat $RUN/{name}.pid)").split()
    check(len(kids) == 1, f"{name}: children {kids}, not one guard")
    return kids[0]


def guard_ends(g, name, guard):
    status, _ = g.sh(f"for i in $(seq 1000); do kill -0 {guard} 2>/dev/null || exit 0; "
                     "usleep 20000; done; exit 1", timeout=40)
    check(status == 0, f"{name}: the guard {guard} does not end")


def usb(g):
    shop = os.path.join(g.build, "data", "DEFAULT.MAP")
    g.ok("cp /usr/share/setup161/DEFAULT.MAP /work/SHOP.MAP")
    usb_ready(g)
    before = termios_of(g, USB_TTY)
    tool = f"{OPERATOR} setup161-tool download /work/SHOP.MAP --port {USB_TTY}"
    kbd = f"SETUP161_COM1={USB_TTY} setup161 SHOP.MAP /d:1"

    # The adapter's names, from sysfs alone (no udev runs here).
    ports = json.loads(g.ok(f"{OPERATOR} setup161-tool ports --json"))
    found = [p for p in ports["serial"] if p["device"] == USB_TTY]
    check(found, f"ports --json does not list {USB_TTY}: {ports['serial']}")
    p = found[0]
    check(p["driver"] == "ftdi_sio" and p["usb"] and
          (p["usb"]["vendor_id"], p["usb"]["product_id"]) == ("0403", "6001") and
          (p["usb"]["manufacturer"], p["usb"]["product"]) == ("QEMU", "QEMU USB SERIAL") and
          p["usb"]["serial"] and p["access"], f"ports --json lists {USB_TTY} as {p}")

    # The tool and the program, each the whole image byte for byte.
    def run_tool():
        return g.sh(f"{tool} > $RUN/usb_tool.out 2>&1", 120)[0]

    def run_kbd():
        g.ok(f"start usb_kbd {kbd}")
        return finish(g, "usb_kbd", 120)

    for name, run in [("usb_tool", run_tool), ("usb_kbd", run_kbd)]:
        got = os.path.join(g.rundir, name + ".map")
        t = UsbTransfer(g, name, "--out", got, "--expect", shop)
        t0 = time.monotonic()
        status = run()
        seconds = time.monotonic() - t0
        check(status == 0, f"{name}: exit status {status}: "
              f"{g.sh(f'cat $RUN/{name}.out $RUN/{name}.err')[1]}")
        check(t.kb.wait(10) == 0 and "equal to" in t.kb.text(), f"{name}: kbsim: {t.kb.text()}")
        check(open(got, "rb").read() == open(shop, "rb").read(), f"{name}: the image differs")
        print(f"  {name}: download over {USB_TTY} in {seconds:.1f} s", flush=True)
        t.check_latency()
        after = termios_of(g, USB_TTY)
        check(after == before, f"{name}: termios after the download: {after}, before: {before}")

    # Ended in the middle of a paced transfer: by SIGTERM (the program ends
    # in order), by SIGABRT with the guard held off (the emergency restore
    # alone gives the port back; SIGQUIT would do, but a shell's background
    # job starts with it ignored) and by SIGKILL (the guard alone).
    for name, start, stop, want in [
            ("usb_term", f"start usb_term {kbd}", "kill -TERM $(cat $RUN/usb_term.pid)", 143),
            ("usb_abort", f"background usb_abort {tool}",
             "hold_guard {guard} usb_abort_hold && kill -ABRT $(cat $RUN/usb_abort.pid)", 134),
            ("usb_kill", f"background usb_kill {tool}", "kill -KILL $(cat $RUN/usb_kill.pid)",
             137)]:
        t = UsbTransfer(g, name, "--baud", "9600", "--verbose")
        g.ok(start)
        t.record_reached(20)
        guard = usb_guard(g, name)
        held = "hold_guard" in stop
        try:
            g.ok(stop.format(guard=guard))
            status = finish(g, name)
            check(status == want, f"{name}: exit status {status}, not {want}")
            if held:
                check(g.sh(f"kill -0 {guard}")[0] == 0, f"{name}: the guard did not wait")
            else:
                guard_ends(g, name, guard)
            t.kb.stop()
            t.check_latency(whole=False)
            check(termios_of(g, USB_TTY) == before, f"{name}: termios after the end differs")
        finally:
            if held:
                g.sh(f"kill $(cat $RUN/{name}_hold.pid)")
        guard_ends(g, name, guard)

    # Pulled out a third of the way through: the tool fails naming the
    # port and the cause, the program shows the cause and its prompt, each
    # within 15 s; nothing reports the keyboard loaded. Plugged back in
    # while the tool waits for it, or before '1' at the program's prompt:
    # the adapter gets its name back and the retry loads the keyboard.
    went_away = re.escape(USB_TTY) + r": the device went away at record (\d+)"
    try:
        t = UsbTransfer(g, "usb_pull_tool", "--baud", "9600", "--verbose")
        g.ok(f"background usb_pull_tool {tool}")
        t.record_reached(THIRD)
        t0 = time.monotonic()
        g.unplug_usb_serial()
        status = finish(g, "usb_pull_tool", timeout=15)
        seconds = time.monotonic() - t0
        out = g.ok("cat $RUN/usb_pull_tool.out")
        print(f"  usb_pull_tool: ended {seconds:.1f} s after the pull", flush=True)
        t.kb.stop()
        t.stop_usbmon()
        check(seconds <= 15, f"usb_pull_tool: ended {seconds:.1f} s after the pull")
        check(status == 1, f"usb_pull_tool: exit status {status}\n{out}")
        summary = [l for l in out.splitlines() if l.startswith(USB_TTY + ": ")]
        at = summary and re.match(re.escape(USB_TTY) + ": failed.*: " + went_away, summary[-1])
        check(at and THIRD <= int(at.group(1)) < 658 and "did not come back" in summary[-1],
              f"usb_pull_tool: the summary does not name the port and the cause:\n{out}")
        check(f"{USB_TTY}: ok" not in out and "0 of 1 keyboard loaded" in out,
              f"usb_pull_tool: the keyboard is reported loaded:\n{out}")
        g.plug_usb_serial()
        usb_ready(g)

        t = UsbTransfer(g, "usb_back_tool", "--baud", "9600", "--verbose")
        g.ok(f"background usb_back_tool {tool}")
        t.record_reached(20)
        g.unplug_usb_serial()
        t.kb.stop()
        t.stop_usbmon()
        got = os.path.join(g.rundir, "usb_back_tool.map")
        kb = Kbsim(g, "kbsim_usb_back_tool_again", "--out", got, "--expect", shop,
                   device=g.usb_line)
        g.plug_usb_serial()
        usb_ready(g)
        status = finish(g, "usb_back_tool", timeout=30)
        out = g.ok("cat $RUN/usb_back_tool.out")
        check(status == 0 and re.search(re.escape(USB_TTY) + r": ok after 1 retry \(" +
                                        went_away, out),
              f"usb_back_tool: exit status {status}, not loaded after the device came back:\n"
              f"{out}")
        check(kb.wait(10) == 0 and "equal to" in kb.text(), f"usb_back_tool: kbsim: {kb.text()}")

        t = UsbTransfer(g, "usb_pull_kbd", "--baud", "9600", "--verbose")
        g.ok(f"start usb_pull_kbd {kbd}")
        t.record_reached(THIRD)
        t0 = time.monotonic()
        g.unplug_usb_serial()
        s = g.wait_screen("communication error,", "type '1' to retry, '0' to cancel", timeout=15)
        seconds = time.monotonic() - t0
        print(f"  usb_pull_kbd: prompt {seconds:.1f} s after the pull", flush=True)
        t.kb.stop()
        t.stop_usbmon()
        check(seconds <= 15, f"usb_pull_kbd: the prompt came {seconds:.1f} s after the pull")
        at = re.match(went_away, s.row(25))
        check(at and THIRD <= int(at.group(1)) < 658, f"usb_pull_kbd: row 25 is {s.row(25)!r}", s)
        check("download successful!" not in "\n".join(s.text), "usb_pull_kbd: success shown", s)
        got = os.path.join(g.rundir, "usb_pull_kbd.map")
        kb = Kbsim(g, "kbsim_usb_pull_kbd_again", "--out", got, "--expect", shop,
                   device=g.usb_line)
        g.plug_usb_serial()
        usb_ready(g)
        g.key("1")
        status = finish(g, "usb_pull_kbd", timeout=60)
        check(status == 0, f"usb_pull_kbd: exit status {status} after '1' with the adapter back")
        check(kb.wait(10) == 0 and "equal to" in kb.text(), f"usb_pull_kbd: kbsim: {kb.text()}")
    finally:
        # Back for whatever comes next, also after a failure.
        if g.sh(f"test -e {USB_TTY}")[0] != 0:
            try:
                g.plug_usb_serial()
            except Fail:
                pass
    usb_ready(g)


# ---------------------------------------------------------------- 7. verify

# The page's verify fixture; the typing keyboard presses each of its lists
# that can be verified, once, as the keyboard plays them (its delays: 20 ms
# between codes, 30 ms for a null code; a key ends after 220 ms).
VERIFY_TEXT = "/qemu/verify_fixture.txt"
VERIFY_GAP_MS = 700  # the operator's pace between keys
VERIFY_M = 9
VERIFY_GREEN, VERIFY_AMBIGUOUS, VERIFY_UNSEEN = 0x2F, 0x20, 0x17
POS_KEYBOARD = "Brimel POS keyboard"


def verify_plan(g):
    """The typing keyboard's events: (ms, scan number, Linux key code, press)."""
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([os.path.join(g.build, "qemu", "qemu_typing_plan"),
                          os.path.join(here, "..", "web", "verify_fixture.txt"),
                          str(VERIFY_GAP_MS)], capture_output=True, text=True, check=True,
                         timeout=30).stdout
    return [tuple(int(v) for v in line.split()) for line in out.splitlines()]


def play_on_pc_keyboard(g, plan):
    """The events on the virtual PC's PS/2 keyboard, each at its time."""
    t0 = time.monotonic()
    for ms, scan, _, press in plan:
        wait = t0 + ms / 1000 - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        g.key_number(scan, press == 1)


def label_cells(screen, labels):
    """Where each key location's label is in the picture: (x, y)."""
    cells = {}
    for y in range(1, 23):
        for m in re.finditer(r"(?<![0-9A-F])[0-9A-F]{2}(?![0-9A-F])", screen.row(y)):
            if m.group(0) in labels:
                cells[m.group(0)] = (m.start() + 1, y)
    check(set(cells) == set(labels), f"labels on screen: {sorted(cells)}", screen)
    return cells


def start_verify(g, name, source):
    g.ok(f"setup161-tool import {VERIFY_TEXT} -o /work/V.MAP")
    g.ok(f"start {name} setup161-tool verify V.MAP --source {source} --report /work/{name}.txt")
    screen = g.wait_screen(f"0 of {VERIFY_M} programmed keys verified", f"source {source}")
    return label_cells(screen, ["05", "06", "0A", "28", "2F", "40", "41", "50", "01"])


def check_verified(g, name, cells, device=None):
    """Every key green or ambiguous, the counter at M; Esc ends with status 0
    and the report says so."""
    screen = g.wait_screen(f"{VERIFY_M} of {VERIFY_M} programmed keys verified", timeout=20)
    if device:
        check(device in screen.row(23), f"row 23 does not name {device!r}", screen)
    for label, want in (("05", VERIFY_GREEN), ("06", VERIFY_GREEN), ("0A", VERIFY_GREEN),
                        ("28", VERIFY_GREEN), ("2F", VERIFY_GREEN), ("40", VERIFY_AMBIGUOUS),
                        ("41", VERIFY_AMBIGUOUS), ("50", VERIFY_UNSEEN), ("01", YELLOW_ON_BLUE)):
        x, y = cells[label]
        got = screen.attr(x + 1, y)  # a cell of the label the levels may not cover
        check(got == want, f"{name}: key cap {label}: attribute {got:02x}, expected {want:02x}",
              screen)
    check("Matches no key" not in screen.row(24), f"{name}: a key matched nothing", screen)


def end_verify(g, name):
    g.key("esc")
    status = finish(g, name)
    check(status == 0, f"{name}: exit status {status}, not 0 (every key verified)")
    report = g.ok(f"cat /work/{name}.txt")
    check(report.startswith(f"Verify V.MAP: {VERIFY_M} of {VERIFY_M} programmed keys verified"),
          f"{name}: the report:\n{report}")
    check("Matched no key" not in report, f"{name}: the report:\n{report}")


def verify_vt(g):
    """The console in raw mode: the i8042's scan codes as the kernel gives them."""
    before = kd(g)
    cells = start_verify(g, "verify_vt", "vt")
    check(wait_kbmode(g, K_RAW) == K_RAW, "verify did not put the console in raw mode")
    play_on_pc_keyboard(g, verify_plan(g))
    check_verified(g, "verify_vt", cells)
    end_verify(g, "verify_vt")
    check(kd(g)["kbmode"] == before["kbmode"], "the keyboard mode was not given back")


def verify_evdev(g):
    """evdev: the i8042 keyboard alone, then a uinput keyboard as the POS
    keyboard beside it, whose keys alone count; Esc on the PC's ends."""
    plan = verify_plan(g)
    cells = start_verify(g, "verify_evdev", "evdev")
    play_on_pc_keyboard(g, plan)
    check_verified(g, "verify_evdev", cells, device="AT Translated Set 2 keyboard")
    end_verify(g, "verify_evdev")

    g.ok("cat > /work/plan.txt << 'EOF'\n" + "".join(f"{ms} {s} {k} {p}\n" for ms, s, k, p in plan)
         + "EOF")
    g.ok(f"rm -f $RUN/go*; background pos $PROBE uinput '{POS_KEYBOARD}' /work/plan.txt $RUN/go "
         f"60000")
    status, out = g.sh("for i in $(seq 250); do grep -q created $RUN/pos.out && "
                       "grep -q 'POS keyboard' /sys/class/input/event*/device/name && exit 0; "
                       "usleep 20000; done; cat $RUN/pos.out; exit 1", timeout=15)
    check(status == 0, f"the uinput keyboard did not appear: {out}")
    cells = start_verify(g, "verify_pos", "evdev")
    g.ok("touch $RUN/go")
    # The PC's keyboard types too, once the POS keyboard's first key is in:
    # a key of a programmed list, left out.
    time.sleep(plan[2][0] / 1000 + 0.3)
    g.key("a")
    check_verified(g, "verify_pos", cells, device=POS_KEYBOARD)
    end_verify(g, "verify_pos")  # Esc on the PC's keyboard
    g.ok("touch $RUN/go.end; finish pos 5000 >/dev/null")


ALL = [("console", console), ("vt_capture", vt_capture), ("evdev_capture", evdev_capture),
       ("uart", uart), ("connector", connector), ("usb", usb), ("verify_vt", verify_vt),
       ("verify_evdev", verify_evdev)]

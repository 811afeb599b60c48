"""The virtual PC of the real-kernel tests: the guest image (Debian's kernel,
busybox and the project's binaries, cached and rebuilt when any of them
changes), QEMU under TCG, the guest's command port, keys through QMP, the
console's cells, and kbsim on the guest's second serial port."""

import base64
import hashlib
import json
import lzma
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
QEMU = "qemu-system-x86_64"
# In the order they are loaded: a module after the ones it needs. The USB
# stack is modules in Debian's kernel (xhci-pci needs no firmware loader:
# the Renesas one is not built).
MODULES = ["serio_raw", "evdev", "uinput", "serport", "usb-common", "usbcore", "xhci-hcd", "xhci-pci",
           "usbserial", "ftdi_sio", "usbmon"]
# The adapter as -device and device_add take it.
USB_SERIAL = "usb-serial,id=ftdi,chardev=usbser,bus=xhci.0,port=1,always-plugged=on"
BOOT_SECONDS = 120  # TCG on a loaded machine; it takes about 5 s when idle


class Fail(Exception):
    pass


def log(msg):
    print(msg, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


# ---------------------------------------------------------------- the image


def kernel_package():
    """The versioned kernel package that linux-image-amd64 depends on."""
    for attempt in range(2):
        out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"],
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("Depends:") and "linux-image-" in line:
                return line.split()[1]
        if attempt == 0:
            # A fresh machine may not have read the package lists yet.
            subprocess.run(["apt-get", "update", "-qq"], check=False)
    raise Fail("apt-cache does not know linux-image-amd64")


def fetch_kernel(cache):
    """vmlinuz and the modules of Debian's kernel, downloaded once."""
    pkg = kernel_package()
    kdir = os.path.join(cache, pkg)
    if kernel_complete(kdir):
        return kdir
    try:
        unpack_kernel(cache, pkg, kdir)
    except (Fail, subprocess.SubprocessError, OSError) as first:
        # Package lists older than the archive name a kernel it no longer
        # has; without the network a kernel fetched before still serves.
        subprocess.run(["apt-get", "update", "-qq"], check=False)
        pkg = kernel_package()
        kdir = os.path.join(cache, pkg)
        try:
            unpack_kernel(cache, pkg, kdir)
        except (Fail, subprocess.SubprocessError, OSError):
            old = sorted(d for d in os.listdir(cache) if d.startswith("linux-image-") and
                         kernel_complete(os.path.join(cache, d)))
            if not old:
                raise Fail(f"cannot fetch {pkg}: {first}")
            log(f"qemu: cannot fetch {pkg} ({first}); using {old[-1]}")
            return os.path.join(cache, old[-1])
    # Older kernels' copies go.
    for old in os.listdir(cache):
        if old.startswith("linux-image-") and old != pkg:
            shutil.rmtree(os.path.join(cache, old), ignore_errors=True)
    return kdir


def kernel_complete(kdir):
    """The unpacked kernel has every module the image takes (a cache from
    before a module was added lacks it)."""
    return os.path.exists(os.path.join(kdir, "ok")) and all(
        os.path.exists(os.path.join(kdir, m + ".ko")) for m in MODULES)


def unpack_kernel(cache, pkg, kdir):
    log(f"qemu: fetching {pkg}")
    shutil.rmtree(kdir, ignore_errors=True)
    tmp = tempfile.mkdtemp(prefix="kernel-", dir=cache)
    try:
        run(["apt-get", "download", "-q", pkg], cwd=tmp, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, timeout=600)
        deb = [f for f in os.listdir(tmp) if f.endswith(".deb")][0]
        root = os.path.join(tmp, "root")
        run(["dpkg-deb", "-x", os.path.join(tmp, deb), root], timeout=300)
        os.makedirs(kdir)
        boot = os.path.join(root, "boot")
        vmlinuz = [f for f in os.listdir(boot) if f.startswith("vmlinuz-")][0]
        shutil.copy(os.path.join(boot, vmlinuz), os.path.join(kdir, "vmlinuz"))
        for m in MODULES:
            found = None
            for d, _, files in os.walk(os.path.join(root, "lib", "modules")):
                for name in (m + ".ko", m + ".ko.xz"):
                    if name in files:
                        found = os.path.join(d, name)
            if not found:
                raise Fail(f"{pkg} has no {m}.ko")
            # busybox's insmod takes the plain module.
            opener = lzma.open if found.endswith(".xz") else open
            with opener(found, "rb") as src, open(os.path.join(kdir, m + ".ko"), "wb") as dst:
                shutil.copyfileobj(src, dst)
        open(os.path.join(kdir, "ok"), "w").write(pkg + "\n")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def shared_libs(binary):
    """The shared libraries a binary loads, the loader included."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    libs = []
    for line in out.splitlines():
        parts = line.split()
        if "=>" in parts:
            i = parts.index("=>")
            if i + 1 < len(parts) and parts[i + 1].startswith("/"):
                libs.append(parts[i + 1])
        elif parts and parts[0].startswith("/"):
            libs.append(parts[0])
    return libs


def image_files(build, kdir):
    """Every file of the guest: (path in the guest, path on the host, mode)."""
    files = []
    busybox = shutil.which("busybox") or "/bin/busybox"
    files.append(("/bin/busybox", busybox, 0o755))
    progs = [
        ("/usr/bin/setup161", os.path.join(build, "setup161")),
        ("/usr/bin/setup161-tool", os.path.join(build, "setup161-tool")),
        ("/usr/bin/qemu_probe", os.path.join(build, "qemu", "qemu_probe")),
        ("/qemu/libqemu_ioctl_log.so", os.path.join(build, "qemu", "libqemu_ioctl_log.so")),
    ]
    libs = set()
    for guest, host in progs:
        if not os.path.exists(host):
            raise Fail(f"{host} is missing: build the project first")
        files.append((guest, host, 0o755))
        libs.update(shared_libs(host))
    libs.update(shared_libs(busybox))
    for lib in sorted(libs):
        files.append((lib, lib, 0o755))
    files.append(("/usr/share/setup161/DEFAULT.MAP", os.path.join(build, "data", "DEFAULT.MAP"),
                  0o644))
    for t in ("/lib/terminfo/l/linux", "/usr/share/terminfo/l/linux"):
        if os.path.exists(t):
            files.append(("/lib/terminfo/l/linux", t, 0o644))
            break
    else:
        raise Fail("no terminfo entry for TERM=linux (ncurses-base)")
    for m in MODULES:
        files.append((f"/lib/modules/{m}.ko", os.path.join(kdir, m + ".ko"), 0o644))
    files.append(("/init", os.path.join(HERE, "guest", "init"), 0o755))
    for s in ("serve.sh", "lib.sh", "on_tty.sh", "read_tty.sh"):
        files.append((f"/qemu/{s}", os.path.join(HERE, "guest", s), 0o755))
    # The verify scenarios' setup file, as its text form.
    files.append(("/qemu/verify_fixture.txt",
                  os.path.join(HERE, "..", "web", "verify_fixture.txt"), 0o644))
    return files


def build_image(build, cache, kdir):
    """The initramfs, rebuilt only when one of its files changed."""
    files = image_files(build, kdir)
    h = hashlib.sha256()
    # How the image is put together counts as much as what goes in.
    with open(os.path.abspath(__file__), "rb") as f:
        h.update(hashlib.sha256(f.read()).digest())
    for guest, host, mode in files:
        h.update(f"{guest} {mode}\n".encode())
        with open(host, "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    digest = h.hexdigest()
    image = os.path.join(cache, "initrd.cpio")
    stamp = os.path.join(cache, "initrd.sha256")
    if os.path.exists(image) and os.path.exists(stamp) and open(stamp).read().strip() == digest:
        return image, False
    root = tempfile.mkdtemp(prefix="root-", dir=cache)
    try:
        for d in ("bin", "sbin", "usr/bin", "usr/sbin", "proc", "sys", "dev", "tmp", "work",
                  "lib64", "etc"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        for guest, host, mode in files:
            dst = os.path.join(root, guest.lstrip("/"))
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            if guest.startswith("/usr/bin/setup161") or guest.endswith(".so"):
                # Debug information only makes the image larger.
                run(["strip", "--strip-debug", "-o", dst, host])
            else:
                shutil.copy(host, dst)
            os.chmod(dst, mode)
        # busybox's applets as its own links (sh, mount, stty, ...).
        applets = subprocess.run([os.path.join(root, "bin", "busybox"), "--list"],
                                 capture_output=True, text=True, check=True).stdout.split()
        for a in applets:
            link = os.path.join(root, "bin", a)
            if not os.path.lexists(link):
                os.symlink("busybox", link)
        # The guest's /init loads the modules in this order.
        with open(os.path.join(root, "lib", "modules", "load"), "w") as f:
            f.write("".join(m + "\n" for m in MODULES))
        names = subprocess.run("find . -mindepth 1 | LC_ALL=C sort", shell=True, cwd=root,
                               capture_output=True, text=True, check=True).stdout
        with open(image + ".tmp", "wb") as out:
            subprocess.run(["cpio", "-o", "-H", "newc", "--quiet", "-R", "0:0"], cwd=root,
                           input=names.encode(), stdout=out, check=True)
        os.replace(image + ".tmp", image)
        open(stamp, "w").write(digest + "\n")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return image, True


# ---------------------------------------------------------------- the guest


class Screen:
    """The console's cells as qemu_probe printed them."""

    def __init__(self, text):
        lines = text.splitlines()
        i = next(k for k, l in enumerate(lines) if l.startswith("screen "))
        _, rows, cols, x, y = lines[i].split()
        self.rows, self.cols, self.cursor = int(rows), int(cols), (int(x), int(y))
        self.text = lines[i + 1:i + 1 + self.rows]
        self.attrs = self.chars = None
        if "attrs" in lines:
            a = lines.index("attrs")
            self.attrs = [bytes.fromhex(l) for l in lines[a + 1:a + 1 + self.rows]]
            c = lines.index("chars")
            self.chars = [bytes.fromhex(l) for l in lines[c + 1:c + 1 + self.rows]]

    def row(self, y):
        """Row y, 1-based."""
        return self.text[y - 1]

    def at(self, x, y, n):
        return self.text[y - 1][x - 1:x - 1 + n]

    def attr(self, x, y):
        return self.attrs[y - 1][x - 1]

    def __str__(self):
        return "\n".join("  |" + l + "|" for l in self.text)


class Guest:
    def __init__(self, kdir, image, rundir, build):
        self.rundir = rundir
        self.build = build
        self.console_log = os.path.join(rundir, "console.log")
        self.ctl_path = os.path.join(rundir, "ctl.sock")
        self.qmp_path = os.path.join(rundir, "qmp.sock")
        self.trace_log = os.path.join(rundir, "trace.log")
        self.next_id = 0
        self.kbsims = []  # ended at close, whatever a scenario left running
        self.ctl_log = open(os.path.join(rundir, "commands.log"), "wb")
        self.buf = b""
        self.pty_fds = []
        cmd = [
            QEMU, "-accel", "tcg", "-cpu", "max", "-m", "512", "-smp", "1",
            "-display", "none", "-vga", "std", "-nic", "none", "-no-reboot", "-monitor", "none",
            "-kernel", os.path.join(kdir, "vmlinuz"), "-initrd", image,
            "-append", "console=ttyS0 quiet panic=-1 8250.nr_uarts=4",
            "-chardev", f"file,id=con,path={self.console_log}", "-serial", "chardev:con",
            "-chardev", "pty,id=uart", "-serial", "chardev:uart",
            # The command port at COM3's address, on an interrupt line of
            # its own (ISA ports sharing one lose interrupts).
            "-chardev", f"socket,id=ctl,path={self.ctl_path},server=on,wait=on",
            "-device", "isa-serial,chardev=ctl,iobase=0x3e8,irq=5",
            "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
            # A USB serial adapter (an FT232) on an xHCI controller, its
            # line a pseudo-terminal on the host as ttyS1's is. Plugged in
            # whether or not anyone has that pty open, as a cable is.
            "-device", "qemu-xhci,id=xhci",
            "-chardev", "pty,id=usbser",
            "-device", USB_SERIAL,
            # What the adapter is asked for on its control pipe, as the
            # device sees it.
            "-trace", "usb_serial_handle_control", "-D", self.trace_log,
        ]
        self.qemu_log = open(os.path.join(rundir, "qemu.log"), "wb")
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self.qemu_log,
                                     stderr=subprocess.STDOUT)
        self.ctl = self.qmp = None
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        # QEMU waits for this connection before it starts the machine.
        self.ctl = self._connect(self.ctl_path)
        self.qmp = self._connect(self.qmp_path)
        self.qmp_buf = b""
        self.qmp_events = []
        self._qmp_read()  # greeting
        self.qmp_cmd("qmp_capabilities")
        self.uart = self._chardev_path("uart")
        self.usb_line = self._chardev_path("usbser")
        # Held open so that QEMU always sees the line connected (it drops
        # what the guest sends while nobody has the other side open); raw,
        # so that nothing is echoed back to the guest.
        for path in (self.uart, self.usb_line):
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            self.pty_fds.append(fd)
            tty.setraw(fd)
        self._wait_for(b"@@READY\n", BOOT_SECONDS, "the guest to boot")

    def _connect(self, path):
        end = time.monotonic() + 30
        while True:
            if self.proc.poll() is not None:
                raise Fail(f"QEMU ended with {self.proc.returncode}: {self.qemu_text()}")
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                return s
            except OSError:
                s.close()
                if time.monotonic() > end:
                    raise Fail(f"QEMU did not open {path}")
                time.sleep(0.05)

    def qemu_text(self):
        self.qemu_log.flush()
        try:
            return open(os.path.join(self.rundir, "qemu.log"), errors="replace").read()[-2000:]
        except OSError:
            return ""

    def console_text(self, n=3000):
        try:
            return open(self.console_log, errors="replace").read()[-n:]
        except OSError:
            return ""

    # QMP, for the keys and the chardev names.
    def _qmp_read(self, timeout=10):
        end = time.monotonic() + timeout
        while b"\n" not in self.qmp_buf:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.qmp], [], [], left)[0]:
                raise Fail("QMP did not answer")
            data = self.qmp.recv(65536)
            if not data:
                raise Fail("QMP closed")
            self.qmp_buf += data
        line, self.qmp_buf = self.qmp_buf.split(b"\n", 1)
        return json.loads(line)

    def qmp_cmd(self, name, **args):
        msg = {"execute": name}
        if args:
            msg["arguments"] = args
        self.qmp.sendall(json.dumps(msg).encode() + b"\n")
        while True:
            r = self._qmp_read()
            if "event" in r:
                self.qmp_events.append(r)
                continue
            if "error" in r:
                raise Fail(f"QMP {name}: {r['error']}")
            return r.get("return")

    def _chardev_path(self, label):
        for c in self.qmp_cmd("query-chardev"):
            if c["label"] == label:
                return c["filename"].split(":", 1)[1]
        raise Fail(f"no pty for the chardev {label}")

    def wait_event(self, name, timeout, **data):
        """Until QMP reports the event `name` with `data` among its data."""
        end = time.monotonic() + timeout
        while True:
            for e in self.qmp_events:
                if e["event"] == name and all(e.get("data", {}).get(k) == v
                                              for k, v in data.items()):
                    self.qmp_events.remove(e)
                    return e
            left = end - time.monotonic()
            if left <= 0:
                raise Fail(f"QMP did not report {name} {data} within {timeout} s")
            try:
                r = self._qmp_read(left)
            except Fail:
                continue
            if "event" in r:
                self.qmp_events.append(r)

    def unplug_usb_serial(self):
        """Pulls the USB serial adapter out; returns once QEMU has let go of it."""
        self.qmp_events.clear()
        self.qmp_cmd("device_del", id="ftdi")
        self.wait_event("DEVICE_DELETED", 10, device="ftdi")

    def plug_usb_serial(self):
        driver, *props = USB_SERIAL.split(",")
        args = dict(p.split("=", 1) for p in props)
        args["always-plugged"] = args["always-plugged"] == "on"
        self.qmp_cmd("device_add", driver=driver, **args)

    def key(self, *qcodes, hold_ms=50):
        """Presses the keys together and lets them go. Every key goes through
        input-send-event, which QEMU passes on at once: send-key queues its
        releases behind a delay, so the two mixed do not keep their order."""
        for q in qcodes:
            self.key_event(q, True, 0)
        time.sleep(hold_ms / 1000)
        for q in reversed(qcodes):
            self.key_event(q, False, 0)
        time.sleep(0.05)

    def key_number(self, number, down):
        """A press or release by QEMU's key number (the set-1 make code,
        | 0x80 for one with the E0 prefix), with no pause after it."""
        self.qmp_cmd("input-send-event", events=[
            {"type": "key", "data": {"down": down, "key": {"type": "number", "data": number}}}])

    def key_event(self, qcode, down, pause_ms=50):
        self.qmp_cmd("input-send-event", events=[
            {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": qcode}}}])
        time.sleep(pause_ms / 1000)

    def type_text(self, text):
        names = {"\n": "ret", " ": "spc", ".": "dot", "-": "minus", "/": "slash"}
        for ch in text:
            self.key(names.get(ch, ch))

    # The command channel.
    def _wait_for(self, marker, timeout, what):
        end = time.monotonic() + timeout
        while marker not in self.buf:
            left = end - time.monotonic()
            if left <= 0:
                raise Fail(f"timed out after {timeout} s waiting for {what}\n"
                           f"console:\n{self.console_text()}")
            if self.proc.poll() is not None:
                raise Fail(f"QEMU ended ({self.proc.returncode}) waiting for {what}\n"
                           f"console:\n{self.console_text()}\n{self.qemu_text()}")
            if select.select([self.ctl], [], [], min(left, 0.5))[0]:
                data = self.ctl.recv(65536)
                if not data:
                    raise Fail("the guest's command port closed")
                self.ctl_log.write(data)
                self.ctl_log.flush()
                self.buf += data
        i = self.buf.index(marker) + len(marker)
        head, self.buf = self.buf[:i], self.buf[i:]
        return head

    def sh(self, script, timeout=20):
        """Runs a shell script in the guest: (exit status, output)."""
        self.next_id += 1
        cid = self.next_id
        body = ". /qemu/lib.sh\n" + script + "\n"
        line = f"{cid} {timeout} ".encode() + base64.b64encode(body.encode()) + b"\n"
        self.ctl_log.write(b">> " + line)
        self.ctl.sendall(line)
        begin = f"@@BEGIN {cid}\n".encode()
        self._wait_for(begin, timeout + 10, f"the guest to run: {script.strip()[:80]}")
        end_marker = f"@@END {cid} ".encode()
        text = self._wait_for(end_marker, timeout + 10, "the end of the guest's output")
        tail = self._wait_for(b"\n", 10, "the guest's exit status")
        status = int(tail.strip())
        return status, text[:-len(end_marker)].decode("utf-8", "replace")

    def ok(self, script, timeout=20):
        """Runs a script that must succeed; its output."""
        status, out = self.sh(script, timeout)
        if status != 0:
            raise Fail(f"guest command failed ({status}): {script.strip()}\n{out}")
        return out

    def screen(self, attrs=True, tty=1):
        return Screen(self.ok(f"$PROBE screen /dev/vcsa{tty}{' attrs' if attrs else ''}"))

    def wait_screen(self, *texts, timeout=15, gone=False, tty=1):
        """Until every text is on tty1's screen (or, gone, off it); the screen."""
        args = " ".join(shlex_quote(t) for t in texts)
        verb = "wait-gone" if gone else "wait"
        status, out = self.sh(f"$PROBE {verb} /dev/vcsa{tty} {int(timeout * 1000)} {args}",
                              timeout=int(timeout) + 10)
        if status != 0:
            raise Fail(out)
        return Screen(out)

    def close(self):
        for kb in self.kbsims:
            kb.stop()
        for fd in self.pty_fds:
            os.close(fd)
        self.pty_fds = []
        if self.proc.poll() is None:
            try:
                if self.qmp:
                    self.qmp_cmd("quit")
            except (Fail, OSError, ValueError):
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        for s in (self.ctl, self.qmp):
            if s:
                s.close()
        self.qemu_log.close()


def shlex_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


# ---------------------------------------------------------------- kbsim


class Kbsim:
    """kbsim on the host's end of the guest's ttyS1, or of another line
    (`device`)."""

    def __init__(self, g, name, *args, device=None):
        self.out = os.path.join(g.rundir, name + ".out")
        self.err = os.path.join(g.rundir, name + ".err")
        self.device = device or g.uart
        self.proc = subprocess.Popen(
            [os.path.join(g.build, "kbsim"), "--device", self.device, *args],
            stdin=subprocess.DEVNULL, stdout=open(self.out, "w"), stderr=open(self.err, "w"))
        g.kbsims.append(self)
        # It prints the device once it has the line set up.
        end = time.monotonic() + 10
        while not open(self.out).readline().strip():
            if self.proc.poll() is not None or time.monotonic() > end:
                raise Fail(f"kbsim did not take {self.device}: {self.text()}")
            time.sleep(0.02)

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise Fail(f"kbsim did not end within {timeout} s: {self.text()}")

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)

    def text(self):
        return open(self.out).read() + open(self.err).read()



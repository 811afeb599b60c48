#!/usr/bin/env python3
"""The programs on a real Linux kernel, in a virtual PC under QEMU.

Builds the guest image (Debian's kernel, busybox and the project's binaries,
cached under BUILD/qemu and rebuilt when any of them changes), boots it once
under TCG and runs the scenarios one after the other, each asserting what a
person at that PC would see and the kernel state left behind. Keys are
pressed on the virtual PC's keyboard through QEMU's monitor (QMP); the guest
runs the host's commands on its third serial port; its second serial port
is a pseudo-terminal on the host, where kbsim answers.

Usage: harness.py --build BUILD_DIR [--only NAME,...] [--keep]
Exit status 0 all passed, 1 a scenario failed, 77 QEMU is not installed.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenarios  # noqa: E402
from vm import QEMU, Fail, Guest, build_image, fetch_kernel, log  # noqa: E402



def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="the build directory")
    ap.add_argument("--only", default="", help="scenarios to run, by name, comma-separated")
    ap.add_argument("--keep", action="store_true", help="keep the run directory (logs)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if not shutil.which(QEMU):
        log(f"qemu: {QEMU} is not installed (scripts/deps.sh installs qemu-system-x86); skipped")
        return 77
    chosen = scenarios.ALL
    if args.only:
        names = args.only.split(",")
        unknown = [n for n in names if n not in dict(chosen)]
        if unknown:
            log(f"qemu: no scenario {', '.join(unknown)}; there are {', '.join(n for n, _ in chosen)}")
            return 2
        chosen = [(n, f) for n, f in chosen if n in names]

    # ctest's time-out ends the harness with SIGTERM: QEMU and kbsim still
    # go, through the finally below.
    class Stopped(BaseException):
        pass

    def terminated(signum, frame):
        raise Stopped(signum)
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGHUP, terminated)

    started = time.monotonic()
    cache = os.path.join(build, "qemu", "cache")
    os.makedirs(cache, exist_ok=True)
    try:
        kdir = fetch_kernel(cache)
        image, rebuilt = build_image(build, cache, kdir)
    except (Fail, subprocess.SubprocessError, OSError) as e:
        log(f"qemu: cannot make the guest image: {e}")
        return 1
    log(f"qemu: image {'built' if rebuilt else 'cached'} in {time.monotonic() - started:.1f} s "
        f"({os.path.getsize(image) // 1024} KiB, kernel {os.path.basename(kdir)})")

    rundir = tempfile.mkdtemp(prefix="setup161-qemu-")
    passed, failed = [], []
    g = None
    try:
        t0 = time.monotonic()
        g = Guest(kdir, image, rundir, build)
        log(f"qemu: booted in {time.monotonic() - t0:.1f} s")
        # QEMU 7.2 itself now and then dies as a USB device is pulled out
        # (no message, a signal): that scenario runs once more on a freshly
        # booted machine, and the run says so. Only once per run, and never
        # for a scenario whose machine was still alive.
        rebooted = False
        queue = list(chosen)
        while queue:
            name, fn = queue.pop(0)
            t0 = time.monotonic()
            try:
                g.ok("cleanup")
                fn(g)
                passed.append(name)
                log(f"PASS {name} ({time.monotonic() - t0:.1f} s)")
                continue
            except Fail as e:
                what = f"FAIL {name} ({time.monotonic() - t0:.1f} s): {e}"
            except Exception:  # a fault of the harness itself
                what = f"FAIL {name}: harness error\n{traceback.format_exc()}"
            if g.proc.poll() is not None and g.proc.returncode < 0 and not rebooted:
                log(f"qemu: QEMU itself ended with signal {-g.proc.returncode} during {name}; "
                    f"booting again to run {name} once more")
                rebooted = True
                g.close()
                g = None
                # The first machine's logs stay, beside the second's.
                for f in ("console.log", "qemu.log", "trace.log", "commands.log"):
                    path = os.path.join(rundir, f)
                    if os.path.exists(path):
                        os.replace(path, path + ".first")
                g = Guest(kdir, image, rundir, build)
                queue.insert(0, (name, fn))
                continue
            failed.append(name)
            log(what)
            scenarios.show_state(g)
    except Fail as e:
        log(f"qemu: {e}")
        failed.append("boot")
    except Stopped as e:
        log(f"qemu: stopped by signal {e}")
        failed.append("stopped")
    finally:
        if g:
            g.close()
        saved = os.path.join(build, "qemu", "last-run")
        shutil.rmtree(saved, ignore_errors=True)
        shutil.copytree(rundir, saved, ignore=shutil.ignore_patterns("*.sock"))
        if args.keep:
            log(f"qemu: run directory {rundir}")
        else:
            shutil.rmtree(rundir, ignore_errors=True)
    log(f"qemu: {len(passed)} passed, {len(failed)} failed in {time.monotonic() - started:.1f} s"
        f" (logs in {saved})")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())

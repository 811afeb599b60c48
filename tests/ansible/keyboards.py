#!/usr/bin/env python3
"""Simulated keyboards that stay on one port for a whole test.

kbsim serves one program's use of its pseudo-terminal and ends when the
program closes it, on a new device each time. A store's keyboard stays on
its port across many playbook runs, and the records of the download module
follow the port. So each keyboard here is a pseudo-terminal of its own
(DIR/NAME links to it, group dialout, mode 0660), and each time a program
opens it and sends, a new kbsim is started with the arguments in
DIR/NAME.args and the bytes are passed both ways until the program closes
the port. What each session received is DIR/NAME.K.map (K from 1), and
DIR/NAME.log has one line per session with kbsim's exit status; DIR/NAME.busy
is there while a session runs. The kbsim of the next session is started
while the port is idle (again when DIR/NAME.args changes), so a keyboard
answers at once even when starting a program takes seconds on a busy
machine: a late answer would be a retry the test does not expect.

Usage: keyboards.py --kbsim PATH --dir DIR [--limit S] NAME...
Ends on SIGTERM (its kbsims with it) or after --limit seconds.
"""
import argparse
import errno
import grp
import os
import select
import signal
import subprocess
import sys
import time
import tty


def write_all(fd, data):
    while data:
        try:
            n = os.write(fd, data)
        except BlockingIOError:
            select.select([], [fd], [], 0.1)
            continue
        data = data[n:]


class Keyboard:
    def __init__(self, name, opts, gid):
        self.name = name
        self.opts = opts
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.device = os.ttyname(slave)
        os.chown(self.device, 0, gid)
        os.chmod(self.device, 0o660)
        # Holding the other side open would hide the program's close.
        os.close(slave)
        os.set_blocking(self.master, False)
        self.sessions = 0
        self.proc = None
        self.line = -1
        # The next session's kbsim: its process, its arguments and its line
        # (-1 until it has printed its device).
        self.spare = None
        self.spare_args = None
        self.spare_line = -1

    def path(self, suffix):
        return os.path.join(self.opts.dir, self.name + suffix)

    def args(self):
        try:
            with open(self.path('.args')) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def drop_spare(self):
        if self.spare_line >= 0:
            os.close(self.spare_line)
            self.spare_line = -1
        if self.spare is not None:
            self.spare.kill()
            self.spare.wait()
            self.spare = None

    def prepare(self, wait=0):
        """Keeps the next session's kbsim started with the current arguments;
        True once its line is open (waiting up to `wait` seconds for it)."""
        args = self.args()
        if self.spare is not None and args != self.spare_args:
            self.drop_spare()
        if self.spare is None:
            out = self.path('.%d.map' % (self.sessions + 1))
            self.spare = subprocess.Popen(
                [self.opts.kbsim, '--out', out] + args,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.spare_args = args
        if self.spare_line < 0:
            if not select.select([self.spare.stdout], [], [], wait)[0]:
                return False
            device = self.spare.stdout.readline().decode().strip()
            if not device:
                return False
            self.spare_line = os.open(device, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(self.spare_line)
        return True

    def poll_idle(self):
        """Starts a session when a program has opened the port and sent."""
        ready = self.prepare()
        try:
            data = os.read(self.master, 4096)
        except OSError as e:
            if e.errno in (errno.EIO, errno.EAGAIN):
                return
            raise
        if data and self.start(ready):
            write_all(self.line, data)

    def start(self, ready):
        self.sessions += 1
        open(self.path('.busy'), 'w').close()
        if not ready and not self.prepare(wait=30):
            self.log('session %d: kbsim printed no device' % self.sessions)
            self.proc, self.spare = self.spare, None
            self.proc.kill()
            self.end()
            return False
        self.proc, self.line = self.spare, self.spare_line
        self.spare, self.spare_line = None, -1
        return True

    def log(self, text):
        with open(self.path('.log'), 'a') as f:
            f.write(text + '\n')

    def end(self):
        if self.line >= 0:
            os.close(self.line)
            self.line = -1
        if self.proc is None:
            return
        try:
            status = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        rest = self.proc.stdout.read().decode(errors='replace').strip().replace('\n', ' | ')
        self.proc = None
        self.log('session %d: kbsim status %d %s' % (self.sessions, status, rest))
        os.unlink(self.path('.busy'))

    def pump(self, readable):
        """Passes bytes while a session runs; ends it when the program closes the port."""
        if self.master in readable:
            try:
                data = os.read(self.master, 4096)
            except OSError as e:
                if e.errno == errno.EAGAIN:
                    data = None
                elif e.errno == errno.EIO:
                    self.end()
                    return
                else:
                    raise
            if data:
                write_all(self.line, data)
        if self.line in readable:
            try:
                data = os.read(self.line, 4096)
            except OSError:
                data = b''
            if data:
                write_all(self.master, data)
            else:
                # kbsim hung up the line on purpose.
                self.end()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--kbsim', required=True)
    ap.add_argument('--dir', required=True)
    ap.add_argument('--limit', type=float, default=900)
    ap.add_argument('names', nargs='+')
    opts = ap.parse_args()
    gid = grp.getgrnam('dialout').gr_gid
    keyboards = [Keyboard(n, opts, gid) for n in opts.names]

    def stop(*_):
        for k in keyboards:
            if k.proc is not None:
                k.proc.kill()
                k.proc.wait()
            k.drop_spare()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    lines = []
    for k in keyboards:
        link = k.path('')
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(k.device, link)
        lines.append('%s %s\n' % (k.name, k.device))
        k.prepare(wait=30)
    ready = os.path.join(opts.dir, 'ready')
    with open(ready + '.tmp', 'w') as f:
        f.writelines(lines)
    os.rename(ready + '.tmp', ready)

    until = time.monotonic() + opts.limit
    while time.monotonic() < until:
        fds = []
        for k in keyboards:
            if k.proc is not None and k.line >= 0:
                fds += [k.master, k.line]
        readable = select.select(fds, [], [], 0.01)[0] if fds else (time.sleep(0.01) or [])
        for k in keyboards:
            if k.proc is None:
                k.poll_idle()
            elif k.line >= 0:
                k.pump(readable)
    print('keyboards.py: ended after %g s' % opts.limit, file=sys.stderr)
    stop()


if __name__ == '__main__':
    main()

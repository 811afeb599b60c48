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
is there while a session runs.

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

    def path(self, suffix):
        return os.path.join(self.opts.dir, self.name + suffix)

    def poll_idle(self):
        """Starts a session when a program has opened the port and sent."""
        try:
            data = os.read(self.master, 4096)
        except OSError as e:
            if e.errno in (errno.EIO, errno.EAGAIN):
                return
            raise
        if data:
            self.start()
            write_all(self.line, data)

    def start(self):
        self.sessions += 1
        open(self.path('.busy'), 'w').close()
        try:
            with open(self.path('.args')) as f:
                extra = f.read().split()
        except FileNotFoundError:
            extra = []
        out = self.path('.%d.map' % self.sessions)
        self.proc = subprocess.Popen(
            [self.opts.kbsim, '--out', out] + extra,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        ready, _, _ = select.select([self.proc.stdout], [], [], 5)
        device = self.proc.stdout.readline().decode().strip() if ready else ''
        if not device:
            self.log('session %d: kbsim printed no device' % self.sessions)
            self.proc.kill()
            self.end()
            return
        self.line = os.open(device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.line)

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

# -*- coding: utf-8 -*-
# Copyright: (c) the setup161 developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT
"""The download module's per-port records, and the shape of its result."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import datetime
import hashlib
import json
import os
import pwd
import stat
import tempfile

from ansible.module_utils.six.moves.urllib.parse import quote

BY_ID = '/dev/serial/by-id'
COM_DEFAULTS = {'COM1': '/dev/ttyS0', 'COM2': '/dev/ttyS1'}
# A record's file name is its port's name with '/' and such quoted; past
# this length (a file name has at most 255 bytes, '.json' comes on top) it
# is cut and ends in a hash of the whole name.
NAME_MAX = 250
# Faults and tool output carried in a result: the first ones and a count.
SHOWN = 10


def empty_result():
    """Every key the download task documents as always returned, as when nothing happened."""
    return dict(changed=False, ports=[], loaded=0, unchanged=0, failed_ports=0, would_load=0,
                retried=0, faults=[], fault_count=0, sha256='', state_dir='')


def first_lines(text, shown=SHOWN):
    """TEXT cut to its first lines and a count of the rest."""
    lines = [x for x in text.strip().splitlines() if x.strip()]
    if len(lines) <= shown:
        return '\n'.join(lines)
    return '\n'.join(lines[:shown] + ['... and {0} more lines'.format(len(lines) - shown)])


def first_items(items, shown=SHOWN):
    """ITEMS joined, cut to the first ones and a count of the rest."""
    text = '; '.join(items[:shown])
    if len(items) > shown:
        text += '; and {0} more'.format(len(items) - shown)
    return text


def by_id_link(device):
    """The /dev/serial/by-id link of a device, or None."""
    try:
        names = sorted(os.listdir(BY_ID))
    except OSError:
        return None
    for name in names:
        link = os.path.join(BY_ID, name)
        if os.path.realpath(link) == device:
            return link
    return None


def record_name(port, environ=None):
    """The name a port's record is kept under: one per keyboard, however it is named."""
    environ = os.environ if environ is None else environ
    if port == 'connector' or port.startswith('connector:'):
        name = port.partition(':')[2] or environ.get('SETUP161_KBD') or 'serio0'
        if name.startswith('/'):
            name = os.path.realpath(name)
        return 'connector:' + name
    if port in COM_DEFAULTS:
        port = environ.get('SETUP161_' + port) or COM_DEFAULTS[port]
    device = os.path.realpath(port)
    return by_id_link(device) or device


def default_state_dir():
    if os.geteuid() == 0:
        return '/var/lib/setup161/keyboards'
    base = os.environ.get('XDG_STATE_HOME')
    if not base:
        home = os.environ.get('HOME') or pwd.getpwuid(os.getuid()).pw_dir
        base = os.path.join(home, '.local', 'state')
    return os.path.join(base, 'setup161', 'keyboards')


def state_dir_problem(directory):
    """Why records could not be kept in DIRECTORY (None when they can), without changing it."""
    if os.path.isdir(directory):
        if not os.access(directory, os.W_OK | os.X_OK):
            return 'cannot keep the records in {0}: no permission; set state_dir'.format(directory)
        return None
    if os.path.lexists(directory):
        return 'cannot keep the records in {0}: it is not a directory; set state_dir'.format(
            directory)
    parent = os.path.dirname(directory)
    while parent and not os.path.lexists(parent):
        parent = os.path.dirname(parent)
    if not os.path.isdir(parent):
        return 'cannot make {0}: {1} is not a directory; set state_dir'.format(directory, parent)
    if not os.access(parent, os.W_OK | os.X_OK):
        return 'cannot make {0}: no permission in {1}; set state_dir'.format(directory, parent)
    return None


def open_to_others(directory):
    """The mode of DIRECTORY when users other than its owner may enter or read it, else None."""
    try:
        st = os.stat(directory)
    except OSError:
        st = None
    if st is None or not stat.S_ISDIR(st.st_mode):
        # Not a directory (yet): what keeps it from being one is told elsewhere.
        return None
    mode = stat.S_IMODE(st.st_mode)
    return mode if mode & 0o077 else None


class Records:
    """Per port, NAME.json (SHA-256, size, source, time) and NAME.map (the image).

    A setup file may hold keys that type passwords, and a vault-encrypted
    one is decrypted here: the records are private to the user they belong
    to, files 0600 in a directory 0700.
    """

    def __init__(self, directory):
        self.dir = directory

    def make_dir(self):
        """Makes the directory, private from the start; tightens an existing one of this user.

        Returns a warning, or None."""
        if not os.path.isdir(self.dir):
            os.makedirs(self.dir, 0o700)
            # makedirs applies the umask; a stricter one is fine.
            return None
        mode = open_to_others(self.dir)
        if mode is None:
            return None
        st = os.stat(self.dir)
        if st.st_uid != os.geteuid():
            return ('{0} (mode {1:04o}) is open to other users and is not this user\'s to '
                    'tighten; the records there may be read by them'.format(self.dir, mode))
        os.chmod(self.dir, 0o700)
        for entry in os.listdir(self.dir):
            path = os.path.join(self.dir, entry)
            if os.path.isfile(path) and not os.path.islink(path):
                os.chmod(path, 0o600)
        return '{0} was mode {1:04o}, open to other users: made 0700'.format(self.dir, mode)

    def _paths(self, name):
        quoted = quote(name, safe='')
        if len(quoted) > NAME_MAX:
            digest = hashlib.sha256(name.encode('utf-8', 'surrogateescape')).hexdigest()[:32]
            quoted = quoted[:NAME_MAX - 33] + '~' + digest
        base = os.path.join(self.dir, quoted)
        return base + '.json', base + '.map'

    def image_path(self, name):
        """The recorded image of a port, or None."""
        meta, image = self._paths(name)
        return image if os.path.exists(meta) and os.path.exists(image) else None

    def matches(self, name, digest):
        meta, image = self._paths(name)
        try:
            with open(meta) as f:
                if json.load(f).get('sha256') != digest:
                    return False
            with open(image, 'rb') as f:
                return hashlib.sha256(f.read()).hexdigest() == digest
        except (OSError, ValueError):
            return False

    def read(self, name):
        """The raw files of a record, to put back when nothing was sent; None when there is none."""
        saved = []
        for p in self._paths(name):
            try:
                with open(p, 'rb') as f:
                    saved.append(f.read())
            except FileNotFoundError:
                return None
        return saved

    def _write(self, path, data):
        # mkstemp makes the file 0600, so that no other user sees it at any time.
        fd, tmp = tempfile.mkstemp(dir=self.dir, prefix='.tmp-')
        try:
            with os.fdopen(fd, 'wb') as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
            os.replace(tmp, path)
        except BaseException:
            os.unlink(tmp)
            raise

    def restore(self, name, saved):
        meta, image = self._paths(name)
        self._write(image, saved[1])
        self._write(meta, saved[0])

    def write(self, name, image_bytes, digest, source):
        meta, image = self._paths(name)
        # The image first: a record counts once its NAME.json is there.
        self._write(image, image_bytes)
        info = {
            'port': name,
            'sha256': digest,
            'size': len(image_bytes),
            'source': source,
            'loaded': datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).isoformat(),
        }
        self._write(meta, (json.dumps(info, indent=2, sort_keys=True) + '\n').encode())

    def remove(self, name):
        for p in self._paths(name):
            try:
                os.unlink(p)
            except FileNotFoundError:
                pass

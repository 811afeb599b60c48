#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the setup161 developers

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: download
short_description: Load a setup file into the 161-key keyboards of a PC
version_added: 0.9.0
description:
  - Loads a setup file into every keyboard named in I(ports), all at once, through
    C(setup161-tool download) on the managed PC.
  - A keyboard cannot be read back. After each successful download the module keeps a record
    per port under I(state_dir) (the SHA-256 of the image and a copy of it). A port whose record
    matches the file is sent nothing and reports C(unchanged); a failed download removes the
    port's record, so that the next run sends it again.
  - A keyboard reprogrammed by other means (the editor, another file) is not noticed; use
    I(force) to send regardless of the records.
  - Serial ports need a user in the group C(dialout); the keyboard connector needs root or the
    opt-in udev rule of the package (see C(/usr/share/doc/setup161)).
options:
  src:
    description:
      - A setup file on the controller, carried to the PC as M(ansible.builtin.copy) carries its
        I(src) (a relative path is looked up in the C(files) directories of the role and the
        playbook; a vault-encrypted file is decrypted). The user on the PC need not be able to
        read the controller's file.
      - Exactly one of I(src) and I(path).
    type: path
  path:
    description:
      - A setup file already on the PC.
      - Exactly one of I(src) and I(path).
    type: path
  ports:
    description:
      - The keyboards, as C(setup161-tool download --port) takes them, for example
        C(/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0), C(/dev/ttyUSB0),
        C(COM1) or C(connector).
      - A port is recorded under its C(/dev/serial/by-id) link where there is one, else under
        the device it resolves to, so that two names of one keyboard share one record.
    type: list
    elements: str
    required: true
  retries:
    description:
      - Times a failed transfer starts again from the enter-setup step (C(--retries)).
    type: int
    default: 2
  wait_port:
    description:
      - Before a retry, seconds to wait for a serial device that went away in the middle of a
        transfer (a USB adapter pulled out) to come back (C(--wait-port)); C(0) does not wait.
        Without it the tool's own default applies. Needs a C(setup161-tool) that has the option.
    type: int
  strict:
    description:
      - Fail a port on a step the keyboard did not confirm instead of warning about it
        (C(--strict)). Needs a C(setup161-tool) that has the option.
    type: bool
    default: false
  allow_faults:
    description:
      - Send a file that C(setup161-tool check) finds faults in (the tool's C(--force)); the
        faults become warnings. Without it such a file is refused before any byte is sent.
    type: bool
    default: false
  force:
    description:
      - Send to every port, whatever the records say.
    type: bool
    default: false
  tool:
    description:
      - The path of C(setup161-tool) on the PC. Default is the one found on C(PATH).
    type: path
  state_dir:
    description:
      - Where the records are kept.
      - Default is C(/var/lib/setup161/keyboards) for root, else
        C($XDG_STATE_HOME/setup161/keyboards) (C(~/.local/state/setup161/keyboards)).
    type: path
attributes:
  action:
    support: full
    description: An action plugin carries I(src) from the controller.
  async:
    support: none
    description: The transfers report when they are done.
  check_mode:
    support: full
    description: Sends no byte; reports which ports would be loaded.
  diff_mode:
    support: full
    description:
      - Per port that would be loaded, the text form (C(setup161-tool export)) of the image last
        recorded there (empty when none) against the new file's.
  platform:
    support: full
    platforms: posix
    description: Linux PCs with C(setup161-tool) installed.
notes:
  - The records are files named after the port, C(NAME.json) (the SHA-256, the size, when) and
    C(NAME.map) (the image); removing them makes the next run send to that port.
seealso:
  - module: setup161.keyboard.ports_info
author:
  - setup161 maintainers (@setup161)
'''

EXAMPLES = r'''
- name: Load the store layout into both keyboards
  setup161.keyboard.download:
    src: files/SHOP.MAP
    ports:
      - /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0
      - COM1

- name: Load a file that is already on the PC, whatever was loaded before
  setup161.keyboard.download:
    path: /srv/setup161/SHOP.MAP
    ports: [/dev/ttyUSB0]
    force: true
'''

RETURN = r'''
ports:
  description: One entry per port, in the order of I(ports).
  returned: always
  type: list
  elements: dict
  contains:
    port:
      description: The port as given.
      type: str
      sample: /dev/ttyUSB0
    device:
      description: The name its record is kept under (its C(/dev/serial/by-id) link, or the
        device it resolves to).
      type: str
      sample: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0
    status:
      description: C(ok) (loaded), C(unchanged) (its record matches, nothing sent), C(failed), or
        C(would-load) in check mode.
      type: str
      sample: ok
    records:
      description: Records the keyboard accepted, of 658 (null when nothing was sent).
      type: int
      sample: 658
    attempts:
      description: Transfers started (0 when nothing was sent).
      type: int
      sample: 1
    warnings:
      description: Steps the keyboard did not confirm, as the tool's JSON gives them.
      type: list
      elements: dict
    retried:
      description: The failures that were retried, as the tool's JSON gives them.
      type: list
      elements: dict
    failure:
      description: Why the port failed (C(kind), C(step), C(record), C(reply) or C(reason), and
        C(text)), as the tool's JSON gives it; null otherwise.
      type: dict
loaded:
  description: Ports loaded.
  returned: always
  type: int
  sample: 2
unchanged:
  description: Ports whose record matched the file.
  returned: always
  type: int
  sample: 0
failed:
  description: Ports that failed.
  returned: always
  type: int
  sample: 0
would_load:
  description: Ports that would be loaded (check mode).
  returned: always
  type: int
  sample: 0
sha256:
  description: The SHA-256 of the setup file.
  returned: always
  type: str
  sample: 5d2f0f1c5e9a...
state_dir:
  description: Where the records are kept.
  returned: always
  type: str
  sample: /var/lib/setup161/keyboards
'''

import datetime
import hashlib
import json
import os
import pwd
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_native
from ansible.module_utils.six.moves.urllib.parse import quote

BY_ID = '/dev/serial/by-id'
COM_DEFAULTS = {'COM1': '/dev/ttyS0', 'COM2': '/dev/ttyS1'}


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


def record_name(port):
    """The name a port's record is kept under: one per keyboard, however it is named."""
    if port == 'connector' or port.startswith('connector:'):
        name = port.partition(':')[2] or os.environ.get('SETUP161_KBD') or 'serio0'
        if name.startswith('/'):
            name = os.path.realpath(name)
        return 'connector:' + name
    if port in COM_DEFAULTS:
        port = os.environ.get('SETUP161_' + port) or COM_DEFAULTS[port]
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


class Records:
    """Per port, NAME.json (SHA-256, size, time) and NAME.map (the image)."""

    def __init__(self, directory):
        self.dir = directory

    def _paths(self, name):
        base = os.path.join(self.dir, quote(name, safe=''))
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
        """The raw files of a record, to put back when nothing was sent."""
        saved = []
        for p in self._paths(name):
            try:
                with open(p, 'rb') as f:
                    saved.append(f.read())
            except OSError:
                return None
        return saved

    def _write(self, path, data):
        fd, tmp = tempfile.mkstemp(dir=self.dir, prefix='.tmp-')
        try:
            with os.fdopen(fd, 'wb') as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
            os.chmod(tmp, 0o644)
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


def failure_text(r):
    f = r.get('failure') or {}
    text = f.get('text') or r.get('status') or 'failed'
    attempts = r.get('attempts') or 0
    if attempts > 1:
        return 'failed after {0} attempts: {1}'.format(attempts, text)
    return text


def warning_text(w):
    return w.get('text', json.dumps(w)) if isinstance(w, dict) else to_native(w)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type='path'),
            path=dict(type='path'),
            ports=dict(type='list', elements='str', required=True),
            retries=dict(type='int', default=2),
            wait_port=dict(type='int'),
            strict=dict(type='bool', default=False),
            allow_faults=dict(type='bool', default=False),
            force=dict(type='bool', default=False),
            tool=dict(type='path'),
            state_dir=dict(type='path'),
        ),
        mutually_exclusive=[('src', 'path')],
        required_one_of=[('src', 'path')],
        supports_check_mode=True,
    )
    p = module.params
    if p['src'] is not None:
        module.fail_json(msg='src is carried from the controller by the action plugin; '
                             'run the module as setup161.keyboard.download')
    if not p['ports'] or any(not x for x in p['ports']):
        module.fail_json(msg='ports: name at least one port, none of them empty')
    if not 0 <= p['retries'] <= 100:
        module.fail_json(msg='retries: {0} is not in 0..100'.format(p['retries']))
    if p['wait_port'] is not None and not 0 <= p['wait_port'] <= 600:
        module.fail_json(msg='wait_port: {0} is not in 0..600'.format(p['wait_port']))

    tool = p['tool'] or module.get_bin_path('setup161-tool')
    if not tool or not os.access(tool, os.X_OK):
        module.fail_json(msg='setup161-tool {0}on this PC: install the setup161 package or set '
                             'tool'.format('is not executable at {0} '.format(tool) if tool
                                           else 'is not on PATH '))
    setup_file = p['path']
    try:
        with open(setup_file, 'rb') as f:
            image = f.read()
    except OSError as e:
        module.fail_json(msg='cannot read {0}: {1}'.format(setup_file, e.strerror))
    digest = hashlib.sha256(image).hexdigest()
    state_dir = os.path.abspath(p['state_dir'] or default_state_dir())
    records = Records(state_dir)

    ports = []
    seen = {}
    for port in p['ports']:
        name = record_name(port)
        if name in seen:
            module.fail_json(msg='{0} and {1} are the same keyboard ({2}); name each keyboard '
                                 'once'.format(seen[name], port, name))
        seen[name] = port
        matched = records.matches(name, digest)
        ports.append(dict(port=port, device=name, status='unchanged', records=None, attempts=0,
                          warnings=[], retried=[], failure=None, _send=p['force'] or not matched))
    send = [x for x in ports if x['_send']]

    result = dict(changed=False, sha256=digest, state_dir=state_dir)

    def finish(failed_msg=None, **extra):
        for x in ports:
            x.pop('_send', None)
        counts = dict(
            loaded=sum(x['status'] == 'ok' for x in ports),
            unchanged=sum(x['status'] == 'unchanged' for x in ports),
            failed=sum(x['status'] == 'failed' for x in ports),
            would_load=sum(x['status'] == 'would-load' for x in ports),
        )
        result.update(counts, ports=ports, **extra)
        if failed_msg:
            module.fail_json(msg=failed_msg, **result)
        result['msg'] = '{loaded} loaded, {unchanged} unchanged'.format(**counts)
        if module.check_mode:
            result['msg'] = '{would_load} would be loaded, {unchanged} unchanged'.format(**counts)
        module.exit_json(**result)

    def run_tool(args):
        return module.run_command([tool] + args, environ_update=dict(LC_ALL='C.UTF-8'))

    if send and module._diff:
        rc, after, err = run_tool(['export', setup_file])
        if rc != 0:
            module.fail_json(msg='setup161-tool export {0}: {1}'.format(setup_file, err.strip()))
        diffs = []
        for x in send:
            before = ''
            old = records.image_path(x['device'])
            if old:
                rc, before, err = run_tool(['export', old])
                if rc != 0:
                    module.warn('{0}: the recorded image does not export: {1}'.format(
                        x['port'], err.strip()))
                    before = ''
            diffs.append(dict(
                before_header='{0} ({1}), {2}'.format(
                    x['port'], x['device'], 'as last recorded' if old else 'nothing recorded'),
                after_header=setup_file, before=before, after=after))
        result['diff'] = diffs

    if not send:
        finish()

    if module.check_mode:
        # What the download would refuse before sending, so that a check run finds it too.
        rc, out, err = run_tool(['check', setup_file])
        if rc == 2 or (rc == 1 and not p['allow_faults']):
            finish(failed_msg='{0}: the download would refuse it: {1}'.format(
                setup_file, (out + err).strip()))
        for x in send:
            x['status'] = 'would-load'
        result['changed'] = True
        finish()

    args = ['download', setup_file, '--json', '--quiet', '--retries', str(p['retries'])]
    if p['allow_faults']:
        args.append('--force')
    newer = [(name, opt) for name, opt in (('strict', '--strict'), ('wait_port', '--wait-port'))
             if p[name] not in (None, False)]
    if newer:
        rc, out, err = run_tool(['download', '--help'])
        for name, opt in newer:
            if opt not in out:
                module.fail_json(msg='{0}: {1} has no {2}; it needs a newer '
                                     'setup161-tool'.format(name, tool, opt))
    if p['strict']:
        args.append('--strict')
    if p['wait_port'] is not None:
        args += ['--wait-port', str(p['wait_port'])]
    for x in send:
        args += ['--port', x['port']]

    try:
        if not os.path.isdir(state_dir):
            os.makedirs(state_dir, 0o755)
    except OSError as e:
        module.fail_json(msg='cannot make {0}: {1}'.format(state_dir, e.strerror))
    if not os.access(state_dir, os.W_OK | os.X_OK):
        module.fail_json(msg='cannot keep the records in {0}: no permission; set state_dir'.format(
            state_dir))
    # Until a port is loaded it has no record: a transfer cut short
    # (a lost connection, a killed run) leaves none behind that would match.
    saved = {}
    for x in send:
        saved[x['device']] = records.read(x['device'])
        records.remove(x['device'])

    rc, out, err = run_tool(args)
    try:
        outcome = json.loads(out) if out.strip() else None
    except ValueError:
        outcome = None
    if outcome is None or len(outcome.get('ports', [])) != len(send):
        if rc == 2:
            # Nothing was sent: what the keyboards held is still recorded.
            for x in send:
                if saved[x['device']]:
                    records.restore(x['device'], saved[x['device']])
        for x in send:
            x['status'] = 'failed'
            x['failure'] = dict(kind='not-sent', text=err.strip() or 'no outcome')
        finish(failed_msg='setup161-tool download sent nothing (exit status {0}): {1}'.format(
            rc, err.strip()), rc=rc, stderr=err)

    failed = []
    for x, r in zip(send, outcome['ports']):
        x['records'] = r.get('records')
        x['attempts'] = r.get('attempts', 0)
        x['warnings'] = r.get('warnings') or []
        x['retried'] = r.get('retried') or []
        x['failure'] = r.get('failure')
        for w in x['warnings']:
            module.warn('{0}: {1}'.format(x['port'], warning_text(w)))
        if r.get('status') == 'ok':
            x['status'] = 'ok'
            try:
                records.write(x['device'], image, digest, setup_file)
            except OSError as e:
                module.warn('{0}: loaded, but its record could not be written ({1}); the next '
                            'run sends it again'.format(x['port'], e.strerror))
        else:
            x['status'] = 'failed'
            failed.append('{0}: {1}'.format(x['port'], failure_text(r)))
    result['changed'] = any(x['status'] == 'ok' for x in send)
    if failed:
        how = ''
        if outcome.get('interrupted'):
            how = ' (the download was stopped)'
        finish(failed_msg='{0} of {1} keyboards not loaded{2}: {3}'.format(
            len(failed), len(ports), how, '; '.join(failed)), rc=rc)
    finish()


if __name__ == '__main__':
    main()

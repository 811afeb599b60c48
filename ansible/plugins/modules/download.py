#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: (c) the setup161 developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT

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
    matches the file is sent nothing and reports C(unchanged); a port that fails once it has
    been sent to has no record, so that the next run sends it again.
  - The records are private to the user the module runs as (files 0600 in a directory 0700),
    for a setup file may hold keys that type passwords; an existing I(state_dir) open to other
    users is made 0700. Each user has records of their own (see I(state_dir)), so a task run
    with another C(become) setting sends again.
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
        faults become warnings and are returned in C(faults). Without it such a file is refused
        before any byte is sent.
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
      - They belong to the user the module runs as, so they follow C(become); keep the task's
        C(become) the same from run to run, or the other user's records send everything again.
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
    description:
      - Sends no byte; reports which ports would be loaded. Every such port is opened and let go
        (C(setup161-tool download --dry-run)) and I(state_dir) is checked, so that a port that
        does not exist or may not be opened, or records that could not be kept, fail here too.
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
  - the setup161 developers (@setup161)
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
  description: One entry per port, in the order of I(ports) (empty when the task failed before
    the ports were looked at).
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
        C(would-load) in check mode (where C(failed) is a port that could not be opened).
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
failed_ports:
  description: Ports that failed (in check mode, that could not be opened).
  returned: always
  type: int
  sample: 0
  version_added: 0.9.0
retried:
  description: Ports loaded only after a failed transfer was retried (each also a warning).
  returned: always
  type: int
  sample: 0
  version_added: 0.9.0
faults:
  description:
    - The faults C(setup161-tool check) finds in the file, the first ten (each also a warning
      when I(allow_faults) sends it all the same); empty when nothing was to be sent.
  returned: always
  type: list
  elements: str
  sample: ["record 88 (key 59 Normal): key code 200 at position 1 is not a key number"]
  version_added: 0.9.0
fault_count:
  description: How many faults there are in all.
  returned: always
  type: int
  sample: 0
  version_added: 0.9.0
would_load:
  description: Ports that would be loaded (check mode).
  returned: always
  type: int
  sample: 0
sha256:
  description: The SHA-256 of the setup file (empty when it was not read).
  returned: always
  type: str
  sample: 5d2f0f1c5e9a...
state_dir:
  description: Where the records are kept (empty when the task failed before it was known).
  returned: always
  type: str
  sample: /var/lib/setup161/keyboards
'''

import hashlib
import json
import os

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_native
from ansible_collections.setup161.keyboard.plugins.module_utils.records import (
    Records, empty_result, first_items, first_lines, default_state_dir, open_to_others,
    record_name, state_dir_problem, SHOWN)


def failure_text(r):
    f = r.get('failure') or {}
    text = f.get('text') or r.get('status') or 'failed'
    attempts = r.get('attempts') or 0
    if attempts > 1:
        return 'failed after {0} attempts: {1}'.format(attempts, text)
    return text


def warning_text(w):
    return w.get('text', json.dumps(w)) if isinstance(w, dict) else to_native(w)


def nothing_sent(r):
    """Whether a failed port never got past opening, so that its keyboard holds what it held."""
    steps = [f.get('step') for f in [r.get('failure') or {}] + list(r.get('retried') or [])]
    return all(step == 'open' for step in steps)


def file_digest(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


class Download:
    """One run of the task; every way out returns the documented keys."""

    def __init__(self, module):
        self.module = module
        self.p = module.params
        self.result = empty_result()
        self.ports = []
        self.tool = None

    def fail(self, msg, **extra):
        # Ports that were to be sent and were not are not loaded; their
        # records stay as they were.
        for x in self.ports:
            if x.get('_send') and x['status'] == 'unchanged':
                x['status'] = 'failed'
                x['failure'] = dict(kind='not-sent', text='nothing was sent; see msg')
        self.finish(failed_msg=msg, **extra)

    def finish(self, failed_msg=None, **extra):
        ports = self.ports
        for x in ports:
            x.pop('_send', None)
        counts = dict(
            loaded=sum(x['status'] == 'ok' for x in ports),
            unchanged=sum(x['status'] == 'unchanged' for x in ports),
            failed_ports=sum(x['status'] == 'failed' for x in ports),
            would_load=sum(x['status'] == 'would-load' for x in ports),
            retried=sum(x['status'] == 'ok' and bool(x['retried']) for x in ports),
        )
        self.result.update(counts, ports=ports, **extra)
        if failed_msg:
            self.module.fail_json(msg=failed_msg, **self.result)
        if self.module.check_mode:
            msg = '{would_load} would be loaded, {unchanged} unchanged'.format(**counts)
        else:
            msg = '{loaded} loaded, {unchanged} unchanged'.format(**counts)
        if counts['retried']:
            msg += ', {retried} retried'.format(**counts)
        self.result['msg'] = msg
        self.module.exit_json(**self.result)

    def run_tool(self, args):
        return self.module.run_command([self.tool] + args, environ_update=dict(LC_ALL='C.UTF-8'))

    def run(self):
        module, p, result = self.module, self.p, self.result
        if p['src'] is not None and p['path'] is None:
            self.fail('src is carried from the controller by the action plugin; run the module as '
                      'setup161.keyboard.download')
        if not p['ports'] or any(not x for x in p['ports']):
            self.fail('ports: name at least one port, none of them empty')
        if not 0 <= p['retries'] <= 100:
            self.fail('retries: {0} is not in 0..100'.format(p['retries']))
        if p['wait_port'] is not None and not 0 <= p['wait_port'] <= 600:
            self.fail('wait_port: {0} is not in 0..600'.format(p['wait_port']))

        state_dir = os.path.abspath(p['state_dir'] or default_state_dir())
        result['state_dir'] = state_dir
        self.tool = tool = p['tool'] or module.get_bin_path('setup161-tool')
        if not tool or not os.access(tool, os.X_OK):
            self.fail('setup161-tool {0}on this PC: install the setup161 package or set '
                      'tool'.format('is not executable at {0} '.format(tool) if tool
                                    else 'is not on PATH '))
        # The file as the operator named it: src on the controller (the
        # action plugin carried it to path), else path.
        setup_file = p['path']
        shown = p['src'] or setup_file
        try:
            digest = file_digest(setup_file)
        except OSError as e:
            self.fail('cannot read {0}: {1}'.format(shown, e.strerror))
        result['sha256'] = digest
        records = Records(state_dir)

        # A directory left open by an earlier version holds the images
        # (decrypted ones too): close it whether or not anything is sent.
        mode = open_to_others(state_dir)
        if mode is not None:
            if module.check_mode:
                module.warn('state_dir: {0} is mode {1:04o}, open to other users; the run makes it '
                            '0700'.format(state_dir, mode))
            else:
                warning = records.make_dir()
                if warning:
                    module.warn('state_dir: ' + warning)

        seen = {}
        for port in p['ports']:
            name = record_name(port)
            if name in seen:
                self.fail('{0} and {1} are the same keyboard ({2}); name each keyboard '
                          'once'.format(seen[name], port, name))
            seen[name] = port
            matched = records.matches(name, digest)
            self.ports.append(dict(port=port, device=name, status='unchanged', records=None,
                                   attempts=0, warnings=[], retried=[], failure=None,
                                   _send=p['force'] or not matched))
        send = [x for x in self.ports if x['_send']]
        if not send:
            self.finish()

        self.check_faults(setup_file, shown)
        if module._diff:
            self.diff(send, records, setup_file, shown)
        problem = state_dir_problem(state_dir)
        if problem:
            self.fail(problem)
        args = self.download_args(setup_file)
        for x in send:
            args += ['--port', x['port']]
        if module.check_mode:
            self.dry_run(send, args + ['--dry-run'], shown)
        self.download(send, args, records, setup_file, shown, digest)

    def check_faults(self, setup_file, shown):
        """What the download would refuse, refused before anything is sent; with allow_faults,
        the faults as warnings."""
        rc, out, err = self.run_tool(['check', '--json', setup_file])
        try:
            report = json.loads(out)
            faults = [f.get('text') or json.dumps(f) for f in report.get('findings') or []]
            if report.get('error'):
                faults.insert(0, report['error'])
        except (ValueError, AttributeError):
            self.fail('setup161-tool check {0} (exit status {1}): {2}'.format(
                shown, rc, first_lines(err) or 'no report'), rc=rc)
        self.result['faults'] = faults[:SHOWN]
        self.result['fault_count'] = len(faults)
        if not faults:
            return
        summary = '{0}: {1} {2}: {3}'.format(shown, len(faults), 'fault' if len(faults) == 1 else
                                             'faults', first_items(faults))
        if not report.get('loads', True):
            self.fail('{0}; it is not a setup file the keyboard can take'.format(summary))
        if not self.p['allow_faults']:
            self.fail('{0}; not sent (allow_faults: true sends it all the same)'.format(summary))
        for text in faults[:SHOWN]:
            self.module.warn('{0}: sent with a fault (allow_faults): {1}'.format(shown, text))
        if len(faults) > SHOWN:
            self.module.warn('{0}: and {1} more faults'.format(shown, len(faults) - SHOWN))

    def diff(self, send, records, setup_file, shown):
        rc, after, err = self.run_tool(['export', setup_file])
        if rc != 0:
            self.fail('setup161-tool export {0}: {1}'.format(shown, first_lines(err)))
        diffs = []
        for x in send:
            before = ''
            old = records.image_path(x['device'])
            if old:
                rc, before, err = self.run_tool(['export', old])
                if rc != 0:
                    self.module.warn('{0}: the recorded image does not export: {1}'.format(
                        x['port'], first_lines(err)))
                    before = ''
            diffs.append(dict(
                before_header='{0} ({1}), {2}'.format(
                    x['port'], x['device'], 'as last recorded' if old else 'nothing recorded'),
                after_header=shown, before=before, after=after))
        self.result['diff'] = diffs

    def download_args(self, setup_file):
        p = self.p
        args = ['download', setup_file, '--json', '--quiet', '--retries', str(p['retries'])]
        if p['allow_faults']:
            args.append('--force')
        newer = [(name, opt) for name, opt in (('strict', '--strict'), ('wait_port', '--wait-port'))
                 if p[name] not in (None, False)]
        if self.module.check_mode:
            newer.append(('check mode', '--dry-run'))
        if newer:
            rc, out, err = self.run_tool(['download', '--help'])
            for name, opt in newer:
                if opt not in out:
                    self.fail('{0}: {1} has no {2}; it needs a newer setup161-tool'.format(
                        name, self.tool, opt))
        if p['strict']:
            args.append('--strict')
        if p['wait_port'] is not None:
            args += ['--wait-port', str(p['wait_port'])]
        return args

    def outcome(self, args, send):
        """The tool's JSON outcome of ARGS, or None when it gave none for every port."""
        rc, out, err = self.run_tool(args)
        try:
            outcome = json.loads(out) if out.strip() else None
        except ValueError:
            outcome = None
        if outcome is not None and len(outcome.get('ports', [])) != len(send):
            outcome = None
        return rc, outcome, err

    def not_sent(self, rc, err):
        self.fail('setup161-tool download sent nothing (exit status {0}): {1}'.format(
            rc, first_lines(err) or 'no outcome'), rc=rc)

    def failed_message(self, failed, outcome, verb):
        how = ' (the download was stopped)' if outcome.get('interrupted') else ''
        return '{0} of {1} keyboards {2}{3}: {4}'.format(
            len(failed), len(self.ports), verb, how, first_items(failed))

    def dry_run(self, send, args, shown):
        """Opens every port without sending, so that a check run fails where the run would."""
        rc, outcome, err = self.outcome(args, send)
        if outcome is None:
            self.not_sent(rc, err)
        failed = []
        for x, r in zip(send, outcome['ports']):
            if r.get('status') == 'failed':
                x['status'] = 'failed'
                x['failure'] = r.get('failure')
                failed.append('{0}: {1}'.format(x['port'], failure_text(r)))
            else:
                x['status'] = 'would-load'
        self.result['changed'] = len(failed) < len(send)
        if failed:
            self.fail(self.failed_message(failed, outcome, 'could not be loaded'), rc=rc)
        self.finish()

    def download(self, send, args, records, setup_file, shown, digest):
        module = self.module
        try:
            warning = records.make_dir()
        except OSError as e:
            self.fail('cannot make {0}: {1}'.format(records.dir, e.strerror))
        if warning:
            module.warn('state_dir: ' + warning)
        # Until a port is loaded it has no record: a transfer cut short
        # (a lost connection, a killed run) leaves none behind that would match.
        saved = {}
        try:
            for x in send:
                saved[x['device']] = records.read(x['device'])
                records.remove(x['device'])
        except OSError as e:
            self.put_back(records, saved)
            self.fail('cannot replace the record of {0} in {1}: {2}; nothing was sent'.format(
                x['port'], records.dir, e.strerror))

        rc, outcome, err = self.outcome(args, send)
        if outcome is None:
            if rc == 2:
                # Nothing was sent: what the keyboards held is still recorded.
                self.put_back(records, saved)
            self.not_sent(rc, err)

        with open(setup_file, 'rb') as f:
            image = f.read()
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
                if x['retried']:
                    module.warn('{0}: loaded after {1} attempts (retried: {2})'.format(
                        x['port'], x['attempts'], first_items([warning_text(f) for f in x['retried']])))
                try:
                    records.write(x['device'], image, digest, shown)
                except OSError as e:
                    module.warn('{0}: loaded, but its record could not be written ({1}); the next '
                                'run sends it again'.format(x['port'], e.strerror))
            else:
                x['status'] = 'failed'
                failed.append('{0}: {1}'.format(x['port'], failure_text(r)))
                if nothing_sent(r):
                    self.put_back(records, {x['device']: saved.get(x['device'])})
        self.result['changed'] = any(x['status'] == 'ok' for x in send)
        if failed:
            self.fail(self.failed_message(failed, outcome, 'not loaded'), rc=rc)
        self.finish()

    def put_back(self, records, saved):
        for name, files in saved.items():
            if not files:
                continue
            try:
                records.restore(name, files)
            except OSError as e:
                self.module.warn('{0}: its record could not be put back ({1}); the next run sends '
                                 'it again'.format(name, e.strerror))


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
        required_one_of=[('src', 'path')],
        supports_check_mode=True,
    )
    task = Download(module)
    try:
        task.run()
    except OSError as e:
        # Any other failure of the file system, told as such, never as a traceback.
        where = ' {0}:'.format(e.filename) if e.filename else ''
        task.fail('{0}{1} {2}'.format(type(e).__name__, where, e.strerror or e))


if __name__ == '__main__':
    main()

# -*- coding: utf-8 -*-
# Copyright: (c) the setup161 developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT
"""The download module against a stand-in setup161-tool that answers as told."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import stat
import sys

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.setup161.keyboard.plugins.modules import download

# The stand-in: answers each subcommand from answers.json beside it and
# logs its arguments to calls.json.
FAKE_TOOL = '''#!%s
import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'calls.json'), 'a') as f:
    f.write(json.dumps(sys.argv[1:]) + '\\n')
answers = json.load(open(os.path.join(here, 'answers.json')))
cmd = sys.argv[1]
if cmd == 'download' and '--help' in sys.argv:
    cmd = 'help'
elif cmd == 'download' and '--dry-run' in sys.argv:
    cmd = 'dry-run'
a = answers.get(cmd, {})
out = a.get('out', '')
if not isinstance(out, str):
    out = json.dumps(out)
sys.stdout.write(out)
sys.stderr.write(a.get('err', ''))
sys.exit(a.get('rc', 0))
''' % sys.executable

ALWAYS = ('ports', 'loaded', 'unchanged', 'failed_ports', 'would_load', 'retried', 'faults',
          'fault_count', 'sha256', 'state_dir')


def loaded(port, **extra):
    r = dict(device=port, status='ok', records=658, attempts=1, warnings=[], retried=[],
             failure=None)
    r.update(extra)
    return r


def failed(port, step='record', attempts=3):
    f = dict(kind='error-reply', step=step, text='error reply at record 5')
    if step == 'open':
        f = dict(kind='port-error', step='open', text='cannot open %s: No such file or directory'
                 % port)
    return dict(device=port, status='failed', records=0, attempts=attempts, warnings=[],
                retried=[f] * (attempts - 1), failure=f)


class Pc:
    """A scratch PC: the stand-in tool, a setup file, a state directory, ports."""

    def __init__(self, tmp_path):
        self.dir = tmp_path
        self.tool = tmp_path / 'setup161-tool'
        self.tool.write_text(FAKE_TOOL)
        os.chmod(str(self.tool), 0o755)
        self.file = tmp_path / 'SHOP.MAP'
        self.file.write_bytes(b'\x01' * 3320)
        self.state = tmp_path / 'state'
        self.ports = []
        for name in ('kb1', 'kb2'):
            (tmp_path / name).write_text(u'')
            self.ports.append(str(tmp_path / name))
        self.answer(check=dict(out=dict(error=None, findings=[], loads=True, ok=True)),
                    help=dict(out='--strict --wait-port --dry-run'))

    def answer(self, **answers):
        path = self.dir / 'answers.json'
        old = json.loads(path.read_text()) if path.exists() else {}
        old.update({k.replace('_', '-'): v for k, v in answers.items()})
        path.write_text(json.dumps(old))

    def downloads(self, out, rc=0, err=''):
        self.answer(download=dict(out=dict(interrupted=False, ports=out), rc=rc, err=err))

    def calls(self):
        path = self.dir / 'calls.json'
        if not path.exists():
            return []
        return [json.loads(line) for line in path.read_text().splitlines()]

    def run(self, monkeypatch, capsys, check_mode=False, **args):
        params = dict(path=str(self.file), ports=self.ports, tool=str(self.tool),
                      state_dir=str(self.state))
        params.update(args)
        params['_ansible_check_mode'] = check_mode
        monkeypatch.setattr(basic, '_ANSIBLE_ARGS', to_bytes(json.dumps(
            dict(ANSIBLE_MODULE_ARGS=params))))
        with pytest.raises(SystemExit):
            download.main()
        result = json.loads(capsys.readouterr().out)
        for key in ALWAYS:
            assert key in result, (key, result)
        return result

    def records(self):
        return sorted(os.listdir(str(self.state))) if self.state.exists() else []


@pytest.fixture
def pc(tmp_path):
    return Pc(tmp_path)


def test_a_loaded_port_is_recorded_privately_under_its_src_name(pc, monkeypatch, capsys):
    pc.downloads([loaded(p) for p in pc.ports])
    r = pc.run(monkeypatch, capsys, src='files/SHOP.MAP')
    assert not r.get('failed') and r['changed'] and r['loaded'] == 2, r
    assert r['msg'] == '2 loaded, 0 unchanged'
    assert stat.S_IMODE(os.stat(str(pc.state)).st_mode) == 0o700
    for name in pc.records():
        assert stat.S_IMODE(os.stat(str(pc.state / name)).st_mode) == 0o600
        if name.endswith('.json'):
            assert json.loads((pc.state / name).read_text())['source'] == 'files/SHOP.MAP'
    # Again: nothing to send, the tool is not asked to download.
    before = len(pc.calls())
    r = pc.run(monkeypatch, capsys, src='files/SHOP.MAP')
    assert not r['changed'] and r['unchanged'] == 2 and len(pc.calls()) == before, r


def test_the_count_of_failed_ports_is_its_own_key(pc, monkeypatch, capsys):
    pc.downloads([loaded(pc.ports[0]), failed(pc.ports[1])], rc=1)
    r = pc.run(monkeypatch, capsys)
    assert r['failed'] is True and r['failed_ports'] == 1 and r['loaded'] == 1, r
    assert '1 of 2 keyboards not loaded' in r['msg'] and 'failed after 3 attempts' in r['msg']
    assert [p['status'] for p in r['ports']] == ['ok', 'failed']


def test_a_retried_port_is_counted_and_warned_about(pc, monkeypatch, capsys):
    retry = dict(kind='error-reply', step='record', text='error reply "R00509" at record 5')
    pc.downloads([loaded(pc.ports[0], attempts=2, retried=[retry]), loaded(pc.ports[1])])
    r = pc.run(monkeypatch, capsys)
    assert r['msg'] == '2 loaded, 0 unchanged, 1 retried' and r['retried'] == 1, r
    assert any(pc.ports[0] in w and 'after 2 attempts' in w and 'R00509' in w
               for w in r['warnings']), r


def faults(n):
    return dict(rc=1, out=dict(error=None, loads=True, ok=False, findings=[
        dict(text='record %d (key 01 Normal): length 0 is too short' % i) for i in range(n)]))


def test_a_file_with_faults_is_refused_by_its_name_once_and_in_short(pc, monkeypatch, capsys):
    pc.answer(check=faults(658))
    r = pc.run(monkeypatch, capsys, src='files/SHOP.MAP')
    assert r['failed'] and r['fault_count'] == 658 and len(r['faults']) == 10, r
    msg = r['msg']
    assert msg.startswith('files/SHOP.MAP: 658 faults: record 0 '), msg
    assert 'and 648 more' in msg and 'allow_faults: true sends it all the same' in msg, msg
    told = dict(r, invocation=None)
    assert '--force' not in msg and str(pc.file) not in json.dumps(told), r
    assert 'stderr' not in r and len(json.dumps(r)) < 8000, len(json.dumps(r))
    assert all(p['status'] == 'failed' and p['failure']['kind'] == 'not-sent' for p in r['ports'])
    assert not any(c[0] == 'download' for c in pc.calls())
    assert pc.records() == []


def test_allow_faults_sends_with_the_faults_as_warnings(pc, monkeypatch, capsys):
    pc.answer(check=faults(1))
    pc.downloads([loaded(p) for p in pc.ports])
    r = pc.run(monkeypatch, capsys, allow_faults=True)
    assert not r.get('failed') and r['loaded'] == 2, r
    assert r['faults'] == ['record 0 (key 01 Normal): length 0 is too short'], r
    assert any('record 0 (key 01 Normal)' in w for w in r['warnings']), r
    assert '--force' in [c for c in pc.calls() if c[0] == 'download'][-1]


def test_a_file_that_is_no_setup_file_is_refused_even_with_allow_faults(pc, monkeypatch, capsys):
    pc.answer(check=dict(rc=1, out=dict(error='record 0 has the length 120', findings=[],
                                        loads=False, ok=False)))
    r = pc.run(monkeypatch, capsys, allow_faults=True)
    assert r['failed'] and 'record 0 has the length 120' in r['msg'], r
    assert not any(c[0] == 'download' for c in pc.calls())


def test_check_mode_opens_the_ports_and_fails_where_the_run_would(pc, monkeypatch, capsys):
    pc.answer(dry_run=dict(rc=1, out=dict(interrupted=False, ports=[
        dict(device=pc.ports[0], status='ready', warnings=[], retried=[], failure=None),
        failed('/dev/ttyUSB9', step='open', attempts=1)])))
    r = pc.run(monkeypatch, capsys, check_mode=True)
    assert r['failed'] and r['failed_ports'] == 1 and r['would_load'] == 1, r
    assert 'could not be loaded' in r['msg'] and 'cannot open /dev/ttyUSB9' in r['msg'], r
    dry = [c for c in pc.calls() if c[0] == 'download' and '--help' not in c]
    assert len(dry) == 1 and '--dry-run' in dry[0], pc.calls()
    assert not pc.state.exists()


def test_check_mode_fails_on_a_state_dir_that_cannot_be_made(pc, monkeypatch, capsys):
    (pc.dir / 'file').write_text(u'')
    for check_mode in (True, False):
        r = pc.run(monkeypatch, capsys, check_mode=check_mode,
                   state_dir=str(pc.dir / 'file' / 'keyboards'))
        assert r['failed'] and 'is not a directory' in r['msg'], r
    assert not any(c[0] == 'download' and '--help' not in c for c in pc.calls())


def test_check_mode_reports_an_open_state_dir_without_changing_it(pc, monkeypatch, capsys):
    pc.state.mkdir()
    os.chmod(str(pc.state), 0o755)
    pc.answer(dry_run=dict(out=dict(interrupted=False, ports=[
        dict(device=p, status='ready', warnings=[], retried=[], failure=None) for p in pc.ports])))
    r = pc.run(monkeypatch, capsys, check_mode=True)
    assert r['would_load'] == 2 and any('0755' in w for w in r['warnings']), r
    assert stat.S_IMODE(os.stat(str(pc.state)).st_mode) == 0o755
    pc.answer(check=dict(out=dict(error=None, findings=[], loads=True, ok=True)))
    pc.downloads([loaded(p) for p in pc.ports])
    pc.run(monkeypatch, capsys)
    assert stat.S_IMODE(os.stat(str(pc.state)).st_mode) == 0o700


def test_a_record_that_cannot_be_removed_fails_before_anything_is_sent(pc, monkeypatch, capsys):
    pc.downloads([loaded(p) for p in pc.ports])
    pc.run(monkeypatch, capsys)
    kept = {n: (pc.state / n).read_bytes() for n in pc.records()}
    pc.file.write_bytes(b'\x02' * 3320)
    # The second port's record is in the way: its .json is a directory.
    meta = [n for n in pc.records() if n.endswith('.json') and 'kb2' in n][0]
    (pc.state / meta).unlink()
    (pc.state / meta).mkdir()
    before = len(pc.calls())
    r = pc.run(monkeypatch, capsys)
    assert r['failed'] and 'nothing was sent' in r['msg'] and 'kb2' in r['msg'], r
    assert 'Traceback' not in json.dumps(r)
    assert not any(c[0] == 'download' for c in pc.calls()[before:])
    for n, data in kept.items():
        if 'kb1' in n:
            assert (pc.state / n).read_bytes() == data, n


def test_a_port_with_a_very_long_name_fails_alone(pc, monkeypatch, capsys):
    long_port = str(pc.dir / ('x' * 255))
    pc.ports = [pc.ports[0], long_port]
    pc.downloads([loaded(pc.ports[0]), failed(long_port, step='open')], rc=1)
    r = pc.run(monkeypatch, capsys)
    assert r['failed'] and r['loaded'] == 1 and r['failed_ports'] == 1, r
    assert 'MODULE FAILURE' not in json.dumps(r) and 'x' * 255 in r['msg'], r
    assert len([n for n in pc.records() if n.endswith('.json')]) == 1


def test_a_port_never_opened_keeps_its_record(pc, monkeypatch, capsys):
    pc.downloads([loaded(p) for p in pc.ports])
    pc.run(monkeypatch, capsys)
    before = {n: (pc.state / n).read_bytes() for n in pc.records() if 'kb2' in n}
    pc.file.write_bytes(b'\x02' * 3320)
    pc.downloads([loaded(pc.ports[0]), failed(pc.ports[1], step='open')], rc=1)
    pc.run(monkeypatch, capsys)
    assert {n: (pc.state / n).read_bytes() for n in pc.records() if 'kb2' in n} == before
    # One that failed once sent to has none.
    pc.downloads([loaded(pc.ports[0]), failed(pc.ports[1])], rc=1)
    pc.run(monkeypatch, capsys, force=True)
    assert not [n for n in pc.records() if 'kb2' in n]


def test_early_failures_return_every_documented_key(pc, monkeypatch, capsys):
    (pc.dir / 'file').write_text(u'')
    cases = [
        (dict(tool=str(pc.dir / 'missing')), 'is not executable'),
        (dict(path=str(pc.dir / 'missing.map')), 'cannot read'),
        (dict(state_dir=str(pc.dir / 'file')), 'not a directory'),
        (dict(ports=[pc.ports[0], pc.ports[0]]), 'same keyboard'),
        (dict(src='SHOP.MAP', path=None), 'action plugin'),
        (dict(retries=101), 'retries'),
    ]
    for args, want in cases:
        r = pc.run(monkeypatch, capsys, **args)
        assert r['failed'] and want in r['msg'], (args, r)


def test_a_download_that_sent_nothing_tells_the_tool_once_and_in_short(pc, monkeypatch, capsys):
    pc.downloads([loaded(p) for p in pc.ports])
    pc.run(monkeypatch, capsys)
    kept = {n: (pc.state / n).read_bytes() for n in pc.records()}
    pc.file.write_bytes(b'\x02' * 3320)
    pc.answer(download=dict(rc=2, out='', err=''.join('line %d\n' % i for i in range(500))))
    r = pc.run(monkeypatch, capsys)
    assert r['failed'] and 'exit status 2' in r['msg'] and '... and 490 more lines' in r['msg'], r
    assert 'stderr' not in r and len(json.dumps(r)) < 8000
    assert {n: (pc.state / n).read_bytes() for n in pc.records()} == kept

# -*- coding: utf-8 -*-
# Copyright: (c) the setup161 developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import stat

import pytest

from ansible_collections.setup161.keyboard.plugins.module_utils.records import (
    Records, first_items, first_lines, state_dir_problem)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.fixture
def loose_umask():
    old = os.umask(0o022)
    yield
    os.umask(old)


def test_records_are_private_from_the_start(tmp_path, loose_umask):
    records = Records(str(tmp_path / 'state' / 'keyboards'))
    assert records.make_dir() is None
    assert mode(records.dir) == 0o700
    records.write('/dev/ttyS0', b'image', 'digest', 'files/SHOP.MAP')
    names = sorted(os.listdir(records.dir))
    assert names == ['%2Fdev%2FttyS0.json', '%2Fdev%2FttyS0.map']
    assert [mode(os.path.join(records.dir, n)) for n in names] == [0o600, 0o600]
    records.restore('/dev/ttyS0', records.read('/dev/ttyS0'))
    assert [mode(os.path.join(records.dir, n)) for n in names] == [0o600, 0o600]


def test_an_open_directory_is_tightened_with_its_records(tmp_path):
    d = tmp_path / 'keyboards'
    d.mkdir()
    (d / 'old.map').write_bytes(b'image')
    os.chmod(str(d), 0o755)
    os.chmod(str(d / 'old.map'), 0o644)
    warning = Records(str(d)).make_dir()
    assert 'was mode 0755' in warning and 'made 0700' in warning
    assert mode(str(d)) == 0o700 and mode(str(d / 'old.map')) == 0o600
    assert Records(str(d)).make_dir() is None


@pytest.mark.skipif(os.geteuid() != 0, reason='gives the directory to another user')
def test_an_open_directory_of_another_user_is_reported(tmp_path):
    d = tmp_path / 'keyboards'
    d.mkdir()
    os.chmod(str(d), 0o777)
    os.chown(str(d), 65534, 65534)
    try:
        warning = Records(str(d)).make_dir()
    finally:
        os.chown(str(d), 0, 0)
    assert 'mode 0777' in warning and 'not this user' in warning
    assert mode(str(d)) == 0o777


@pytest.mark.parametrize('length', [20, 240, 255, 300, 4000])
def test_record_files_fit_any_port_name(tmp_path, length):
    records = Records(str(tmp_path))
    name = '/dev/' + 'x' * length
    other = name[:-1] + 'y'
    records.write(name, b'one', 'd1', 'a')
    records.write(other, b'two', 'd2', 'b')
    assert all(len(n) <= 255 for n in os.listdir(str(tmp_path)))
    assert records.read(name)[1] == b'one' and records.read(other)[1] == b'two'
    records.remove(name)
    assert records.read(name) is None and records.read(other) is not None


def test_short_names_keep_the_file_names_of_earlier_records(tmp_path):
    records = Records(str(tmp_path))
    records.write('/dev/serial/by-id/usb-FTDI-if00-port0', b'x', 'd', 's')
    assert (tmp_path / '%2Fdev%2Fserial%2Fby-id%2Fusb-FTDI-if00-port0.json').exists()


def test_remove_reports_what_it_cannot_remove(tmp_path):
    records = Records(str(tmp_path))
    meta, image = records._paths('/dev/ttyS0')
    os.mkdir(meta)
    with pytest.raises(OSError):
        records.remove('/dev/ttyS0')


def test_state_dir_problems(tmp_path):
    (tmp_path / 'file').write_text(u'x')
    (tmp_path / 'dir').mkdir()
    cases = [
        (tmp_path / 'dir', None),
        (tmp_path / 'new' / 'keyboards', None),
        (tmp_path / 'file', 'is not a directory'),
        (tmp_path / 'file' / 'keyboards', 'is not a directory'),
    ]
    for path, want in cases:
        problem = state_dir_problem(str(path))
        assert (problem is None) if want is None else (want in problem), (path, problem)
    assert not (tmp_path / 'new').exists()


@pytest.mark.skipif(os.geteuid() == 0, reason='root may write anywhere')
def test_state_dir_without_permission(tmp_path):
    ro = tmp_path / 'ro'
    ro.mkdir()
    os.chmod(str(ro), 0o555)
    assert 'no permission' in state_dir_problem(str(ro))
    assert 'no permission' in state_dir_problem(str(ro / 'keyboards'))


def test_long_lists_are_cut_to_the_first_ones_and_a_count():
    faults = ['fault %d' % i for i in range(25)]
    text = first_items(faults)
    assert text.startswith('fault 0; fault 1') and 'fault 9; and 15 more' in text
    assert 'fault 10' not in text
    assert first_items(faults[:3]) == 'fault 0; fault 1; fault 2'
    lines = first_lines('\n'.join(faults))
    assert lines.splitlines()[-1] == '... and 15 more lines' and len(lines.splitlines()) == 11

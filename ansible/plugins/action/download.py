# -*- coding: utf-8 -*-
# Copyright: (c) the setup161 developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT
# Carries src from the controller to the PC, as ansible.builtin.copy does, and
# hands the module the copy as path, with src as the name to tell and record.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os

from ansible.errors import AnsibleError, AnsibleFileNotFound
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase
from ansible_collections.setup161.keyboard.plugins.module_utils.records import empty_result


class ActionModule(ActionBase):

    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        if task_vars is None:
            task_vars = dict()
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp  # tmp no longer has any effect

        def failed(msg):
            result.update(empty_result(), failed=True, msg=msg)
            return result

        args = self._task.args.copy()
        src = args.get('src')
        if src is not None and args.get('path') is not None:
            return failed('src and path are mutually exclusive: src names a setup file on the '
                          'controller, path one already on the PC')
        try:
            if src is None:
                result.update(self._execute_module(module_name='setup161.keyboard.download',
                                                   module_args=args, task_vars=task_vars))
                return result
            try:
                local = self._loader.get_real_file(self._find_needle('files', src), decrypt=True)
            except AnsibleFileNotFound as e:
                searched = ', '.join(to_text(x) for x in e.paths or [])
                return failed('src: {0} is not on the controller{1}; for a setup file already on '
                              'the PC, use path'.format(src, ' (searched: {0})'.format(searched)
                                                        if searched else ''))
            except AnsibleError as e:
                return failed('src: {0}: {1}'.format(src, to_text(e)))
            shell = self._connection._shell
            # The setup file keeps its name: the tool's messages name it.
            remote = shell.join_path(shell.tmpdir, os.path.basename(src) or 'source')
            try:
                self._transfer_file(local, remote)
            finally:
                self._loader.cleanup_tmp_file(local)
            # The user the module runs as (become_user) must be able to read it.
            self._fixup_perms2((shell.tmpdir, remote))
            args['path'] = remote
            result.update(self._execute_module(module_name='setup161.keyboard.download',
                                               module_args=args, task_vars=task_vars))
            result['src'] = src
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        return result

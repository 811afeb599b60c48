# -*- coding: utf-8 -*-
# Copyright: the setup161 developers
# Carries src from the controller to the PC, as ansible.builtin.copy does, and
# hands the module the copy as path.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os

from ansible.errors import AnsibleAction, AnsibleActionFail, AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):

    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        if task_vars is None:
            task_vars = dict()
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp  # tmp no longer has any effect

        args = self._task.args.copy()
        src = args.pop('src', None)
        try:
            if src is not None:
                if args.get('path') is not None:
                    raise AnsibleActionFail('parameters are mutually exclusive: src|path')
                try:
                    local = self._loader.get_real_file(self._find_needle('files', src),
                                                       decrypt=True)
                except AnsibleError as e:
                    raise AnsibleActionFail(to_text(e))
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
            if src is not None:
                result['src'] = src
                for d in result.get('diff') or []:
                    if d.get('after_header') == args['path']:
                        d['after_header'] = src
        except AnsibleAction as e:
            result.update(e.result)
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        return result

#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: (c) the setup161 developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: ports_info
short_description: The ports a 161-key keyboard can be on, of a PC
version_added: 0.9.0
description:
  - Runs C(setup161-tool ports --json) on the managed PC and returns what it lists, the serial
    ports (with their C(/dev/serial/by-id) names and USB details) and the keyboard connector
    ports, so that a playbook can tell which keyboards each PC has.
  - Never changes anything.
options:
  tool:
    description:
      - The path of C(setup161-tool) on the PC. Default is the one found on C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    description: Runs the same in check mode; it changes nothing.
  diff_mode:
    support: none
    description: Nothing changes, so there is nothing to show.
  platform:
    support: full
    platforms: posix
    description: Linux PCs with C(setup161-tool) installed.
seealso:
  - module: setup161.keyboard.download
author:
  - the setup161 developers (@setup161)
'''

EXAMPLES = r'''
- name: List the ports
  setup161.keyboard.ports_info:
  register: info

- name: Show the USB serial adapters by their stable names
  ansible.builtin.debug:
    msg: "{{ info.serial | selectattr('usb') | map(attribute='by_id') | flatten }}"
'''

RETURN = r'''
serial:
  description: One entry per serial port, as C(setup161-tool ports --json) gives it.
  returned: always
  type: list
  elements: dict
  contains:
    device:
      description: The device.
      type: str
      sample: /dev/ttyUSB0
    by_id:
      description: Its C(/dev/serial/by-id) links.
      type: list
      elements: str
      sample: [/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0]
    driver:
      description: The kernel driver, or null.
      type: str
      sample: ftdi_sio
    bus:
      description: The bus, or null.
      type: str
      sample: usb
    usb:
      description: C(vendor_id), C(product_id), C(manufacturer), C(product), C(serial) and
        C(interface) of a USB adapter; null for others.
      type: dict
    com:
      description: 1 or 2 for the device of COM1 or COM2, else null.
      type: int
    access:
      description: Whether the user may open it.
      type: bool
connector:
  description: One entry per keyboard connector (serio) port, as C(setup161-tool ports --json)
    gives it (C(port), C(description), C(driver), C(raw_device), C(kbd), C(access)).
  returned: always
  type: list
  elements: dict
'''

import json
import os

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec=dict(tool=dict(type='path')), supports_check_mode=True)
    tool = module.params['tool'] or module.get_bin_path('setup161-tool')
    if not tool or not os.access(tool, os.X_OK):
        module.fail_json(msg='setup161-tool {0}on this PC: install the setup161 package or set '
                             'tool'.format('is not executable at {0} '.format(tool) if tool
                                           else 'is not on PATH '))
    rc, out, err = module.run_command([tool, 'ports', '--json'],
                                      environ_update=dict(LC_ALL='C.UTF-8'))
    if rc != 0:
        module.fail_json(msg='setup161-tool ports --json: exit status {0}: {1}'.format(
            rc, err.strip()), rc=rc, stderr=err)
    try:
        data = json.loads(out)
    except ValueError as e:
        module.fail_json(msg='setup161-tool ports --json printed no JSON: {0}'.format(e))
    module.exit_json(changed=False, serial=data.get('serial') or [],
                     connector=data.get('connector') or [])


if __name__ == '__main__':
    main()

#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: popravki developers
# MIT License (Expat): see the copyright file of the popravki package

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: apply
short_description: Apply a popravki correction script to Firebird databases with popravki-batch
version_added: "1.0.0"
description:
  - Runs C(popravki-batch --json) on the managed machine, in its work folder I(chdir), and reads the
    result of each database from its JSON lines.
  - Each line of the script is one statement committed on its own; the first failing line stops that
    database, and the others go on.
  - A state file (by default one the module keeps per script in I(chdir)) records each database's result,
    so a second run skips the databases already done and reports no change.
  - The task is C(changed) where lines ran on some database, and fails where a database C(failed), is
    C(unreachable), C(busy) or C(needs-attention), with each such database's reason in I(msg).
  - In check mode the batch runs with C(--check), which writes nothing to any database, the log or the
    state; and the task is C(changed) where a database C(would-run).
  - With C(--diff), shows the lines that would run (in check mode) or that ran on each database, from the first
    line run.
  - A password is given only as I(login_password), which is never logged, or in a I(credentials) file on the
    managed machine; it never reaches a command line.
author:
  - popravki developers (@popravki)
requirements:
  - popravki-batch (the popravki package) on the managed machine
options:
  command:
    description:
      - The window's C(-1) (the check query first; where it finds global corrections nothing runs, otherwise
        C(script1.txt)) or C(-2) (C(script.txt), unchecked), from I(chdir).
      - Exactly one of I(command) and I(script) is given.
    type: int
    choices: [1, 2]
  script:
    description:
      - A script file on the managed machine, relative to I(chdir) or absolute, run unchecked.
      - Copy it there with M(ansible.builtin.copy) before this task.
      - Exactly one of I(command) and I(script) is given.
    type: path
  databases:
    description:
      - The databases, each as the window's dialog takes it (a local file, C(host:path),
        C(host/port:alias), C(inet://...)).
    type: list
    elements: str
    required: true
  chdir:
    description:
      - The work folder, where C(logscripts.txt), C(script.txt) and C(script1.txt) live; the batch runs
        there.
    type: path
    required: true
  jobs:
    description:
      - Up to this many databases at once.
    type: int
    default: 1
  ledger:
    description:
      - Keep the ledger of applied lines in each database (C(--ledger)); the batch then makes its tables
        there on first use.
      - The ledger says which lines of the script each database holds, so a database that failed or was
        cut off is resumed at its exact line (C(resumed)); the batch then runs again a database that the
        state says needs attention, and the ledger decides.
    type: bool
    default: false
  continue_from:
    description:
      - With I(ledger), where a database holds an earlier script of the same name that begins alike, go on
        after the lines of that script (its SHA-256, as the reason names it) that match this one
        (C(--continue-from)).
    type: str
  new_script:
    description:
      - With I(ledger), where a database holds an earlier script of the same name that begins alike, run
        this one from line 1 all the same (C(--new-script)).
    type: bool
    default: false
  state_file:
    description:
      - The batch's state file (C(--state)).
      - By default C(.popravki-<script>-<hash>.state) in I(chdir), one per script name and content, so that
        a second run of the same script is idempotent and next month's script starts afresh.
    type: path
  lock_timeout:
    description:
      - A statement waits at most this many seconds for a row lock (C(--lock-timeout)).
    type: int
  connect_timeout:
    description:
      - A connect waits at most this many seconds for the server (C(--connect-timeout)).
    type: int
  retry:
    description:
      - Run the databases that need attention too (C(--retry)), for a script known to be safe to repeat;
        without it a database whose first lines an earlier run committed is left alone.
    type: bool
    default: false
  credentials:
    description:
      - A credentials file on the managed machine, lines C(NAME USER PASSWORD), of mode 0600 or stricter.
      - Not together with I(login_password).
    type: path
  login_user:
    description:
      - The Firebird user for every database of the task.
    type: str
  login_password:
    description:
      - The password of I(login_user). It reaches the batch through a temporary credentials file of mode
        0600, removed when the batch ends; it is never logged.
      - One line, not beginning with a blank (the credentials file could not hold it).
    type: str
  executable:
    description:
      - The batch program, a name looked up in the managed machine's PATH or a path.
    type: str
    default: popravki-batch
notes:
  - Supports check mode and diff mode.
  - The results of the batch are read from its JSON lines only.
seealso:
  - name: popravki-batch(1)
    description: The manual page of the batch, on the managed machine.
    link: https://popravki.github.io/
'''

EXAMPLES = r'''
- name: Copy this month's correction
  ansible.builtin.copy:
    src: fix-2026-12.txt
    dest: /srv/popravki/fix-2026-12.txt
    mode: "0644"

- name: Apply it to the branch's databases
  popravki.batch.apply:
    script: fix-2026-12.txt
    chdir: /srv/popravki
    databases:
      - /srv/bases/BRANCH.GDB
      - localhost:/srv/bases/STOCK.GDB
    login_user: SYSDBA
    login_password: "{{ vault_firebird_password }}"
    lock_timeout: 30
    connect_timeout: 15
  register: correction

- name: The window's "-1" with the ledger, on every database of a list
  popravki.batch.apply:
    command: 1
    chdir: /srv/popravki
    databases: "{{ branch_databases }}"
    ledger: true
    credentials: /etc/popravki/credentials
'''

RETURN = r'''
databases:
  description:
    - Each database's result, as the batch's JSON line gives it.
    - Its fields include C(database), C(result) (C(applied), C(resumed), C(already), C(skipped),
      C(would-run), C(failed), C(unreachable), C(busy), C(interrupted), C(needs-attention), C(not-started)),
      C(statements), C(lines), and where there is one C(from), C(line), C(statement), C(reason),
      C(seconds).
  returned: always
  type: list
  elements: dict
  sample:
    - {"database": "/srv/bases/BRANCH.GDB", "result": "applied", "statements": 3, "lines": 3, "seconds": 0.052}
    - {"database": "localhost:/srv/bases/STOCK.GDB", "result": "failed", "statements": 1, "lines": 3,
       "line": 2, "statement": "update STOCK set N = 0", "reason": "Table unknown", "seconds": 0.031}
counts:
  description: How many databases had each result.
  returned: always
  type: dict
  sample: {"applied": 1, "failed": 1}
msg:
  description: What happened; on a failure, each failing database with its reason.
  returned: always
  type: str
  sample: "1 of 2 databases did not succeed: localhost:/srv/bases/STOCK.GDB failed at line 2: Table unknown"
rc:
  description: The batch's exit status; negative where a signal ended it.
  returned: when the batch ran
  type: int
  sample: 1
cmd:
  description: The batch's command line (it holds no password).
  returned: when the batch ran
  type: list
  elements: str
stderr:
  description: What the batch wrote on standard error (diagnostics and reasons).
  returned: when the batch ran
  type: str
state_file:
  description: The state file used.
  returned: always
  type: str
  sample: /srv/popravki/.popravki-fix-2026-12.txt-3f2a9c0d41b7e655.state
script:
  description: The script file that was run, and the SHA-256 of its bytes.
  returned: always
  type: dict
  sample: {"path": "/srv/popravki/fix-2026-12.txt", "sha256": "3f2a9c0d41b7e655..."}
'''

import hashlib
import json
import os
import re
import signal
import tempfile

from ansible.module_utils.basic import AnsibleModule

# Results after which nothing is wrong with the database.
GOOD = frozenset(['applied', 'resumed', 'already', 'skipped', 'would-run'])
# Results that say lines ran (or, in check mode, would run).
RAN = frozenset(['applied', 'resumed', 'would-run'])
# Failing results whose database may hold committed lines of this run.
PARTIAL = frozenset(['failed', 'interrupted'])

# The script files of the window's two commands, in the work folder.
COMMAND_SCRIPTS = {1: 'script1.txt', 2: 'script.txt'}


def script_lines(data):
    """The script's lines as the batch reads them: up to a NUL byte, broken at CR LF, CR or LF."""
    data = data.split(b'\0', 1)[0]
    lines = re.split(b'\r\n|\r|\n', data)
    if lines and lines[-1] == b'':
        lines.pop()
    return [line.decode('cp1251', 'replace') for line in lines]


def lines_run(record):
    """The first and last line that ran (or would run) on the database, or None where none did."""
    first = int(record.get('from') or 1)
    statements = int(record.get('statements') or 0)
    if record.get('result') in RAN:
        last = int(record.get('lines') or 0)
    elif record.get('result') in PARTIAL:
        last = first + statements - 1
    else:
        return None
    return (first, last) if last >= first else None


def describe(record):
    """One failing database in a sentence."""
    text = '%s %s' % (record.get('database'), record.get('result'))
    if record.get('line'):
        text += ' at line %s' % record['line']
    if record.get('reason'):
        # The engine's message as one line: its continuation lines begin with "-".
        parts = [part.lstrip('-').strip() for part in record['reason'].splitlines()]
        text += ': %s' % '; '.join(part for part in parts if part)
    return text


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return 'signal %d' % number


def credentials_line(name, user, password):
    # A name holding a blank or a quote is written in double quotes, as the credentials reader takes it.
    if re.search(r'[\s"]', name) or name.startswith('#'):
        name = '"%s"' % name.replace('\\', '\\\\').replace('"', '\\"')
    return '%s %s %s\n' % (name, user, password)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            command=dict(type='int', choices=[1, 2]),
            script=dict(type='path'),
            databases=dict(type='list', elements='str', required=True),
            chdir=dict(type='path', required=True),
            jobs=dict(type='int', default=1),
            ledger=dict(type='bool', default=False),
            state_file=dict(type='path'),
            retry=dict(type='bool', default=False),
            continue_from=dict(type='str'),
            new_script=dict(type='bool', default=False),
            lock_timeout=dict(type='int'),
            connect_timeout=dict(type='int'),
            credentials=dict(type='path'),
            login_user=dict(type='str'),
            login_password=dict(type='str', no_log=True),
            executable=dict(type='str', default='popravki-batch'),
        ),
        mutually_exclusive=[('command', 'script'), ('credentials', 'login_password'), ('continue_from', 'new_script')],
        required_one_of=[('command', 'script')],
        required_together=[('login_user', 'login_password')],
        supports_check_mode=True,
    )
    p = module.params
    check = module.check_mode
    chdir = p['chdir']
    result = dict(changed=False, databases=[], counts={}, msg='')

    if not os.path.isdir(chdir):
        module.fail_json(msg='the work folder %s is not a folder' % chdir, **result)
    if not p['databases']:
        module.fail_json(msg='no database given', **result)
    for name in ('jobs', 'lock_timeout', 'connect_timeout'):
        if p[name] is not None and p[name] < 1:
            module.fail_json(msg='%s must be at least 1' % name, **result)
    if (p['continue_from'] or p['new_script']) and not p['ledger']:
        module.fail_json(msg='continue_from and new_script need ledger', **result)
    password = p['login_password']
    if password is not None and (not password or password[0].isspace() or re.search(r'[\r\n]', password)):
        module.fail_json(msg='login_password must be one line, not empty, not beginning with a blank', **result)
    if p['login_user'] is not None and (not p['login_user'] or re.search(r'\s', p['login_user'])):
        module.fail_json(msg='login_user must be one word', **result)

    script = p['script'] if p['script'] else COMMAND_SCRIPTS[p['command']]
    script_path = os.path.join(chdir, script)
    try:
        with open(script_path, 'rb') as f:
            data = f.read()
    except (IOError, OSError) as e:
        module.fail_json(msg='the script %s cannot be read: %s' % (script_path, e.strerror), **result)
    digest = hashlib.sha256(data).hexdigest()
    result['script'] = dict(path=script_path, sha256=digest)
    state = p['state_file']
    if state is None:
        state = os.path.join(chdir, '.popravki-%s-%s.state' % (os.path.basename(script), digest[:16]))
    else:
        state = os.path.join(chdir, state)
    result['state_file'] = state

    executable = p['executable']
    if '/' not in executable:
        executable = module.get_bin_path(executable, required=True)
    cmd = [executable, '--json']
    if p['command'] == 1:
        cmd.append('-1')
    elif p['command'] == 2:
        cmd.append('-2')
    else:
        cmd += ['--script', script]
    if check:
        cmd.append('--check')
    if p['ledger']:
        cmd.append('--ledger')
        if p['continue_from']:
            cmd += ['--continue-from', p['continue_from']]
        if p['new_script']:
            cmd.append('--new-script')
    # A dry run leaves no state file behind where there was none; without one nothing needs attention.
    if not check or os.path.exists(state):
        cmd += ['--state', state]
        if p['retry']:
            cmd.append('--retry')
    if p['jobs'] != 1:
        cmd += ['--jobs', str(p['jobs'])]
    if p['lock_timeout'] is not None:
        cmd += ['--lock-timeout', str(p['lock_timeout'])]
    if p['connect_timeout'] is not None:
        cmd += ['--connect-timeout', str(p['connect_timeout'])]

    secret = None
    try:
        if password is not None:
            # The login reaches the batch as a file of this user's alone, in the module's private
            # temporary folder, removed as soon as the batch has ended.
            fd, secret = tempfile.mkstemp(prefix='credentials-', dir=module.tmpdir)
            with os.fdopen(fd, 'w') as f:
                for name in p['databases']:
                    f.write(credentials_line(name, p['login_user'], password))
            cmd += ['--credentials', secret]
        elif p['credentials']:
            cmd += ['--credentials', p['credentials']]
        # The names come last, after "--": a name that begins with "-" is still a database.
        cmd += ['--'] + p['databases']
        rc, out, err = module.run_command(cmd, cwd=chdir, expand_user_and_vars=False,
                                          errors='surrogate_then_replace')
    finally:
        if secret is not None:
            try:
                os.unlink(secret)
            except OSError:
                pass
    result.update(rc=rc, cmd=cmd, stderr=err)

    records = []
    for line in out.splitlines():
        line = line.strip()
        if not line.startswith('{'):
            continue
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if isinstance(record, dict) and 'database' in record and 'result' in record:
            records.append(record)
    result['databases'] = records
    counts = {}
    for record in records:
        counts[record['result']] = counts.get(record['result'], 0) + 1
    result['counts'] = counts

    changed = False
    diffs = []
    for record in records:
        ran = lines_run(record)
        if ran is not None:
            changed = True
        if ran is not None and module._diff:
            first, last = ran
            shown = script_lines(data)[first - 1:last]
            header = '%s: lines %d-%d of %s %s' % (record['database'], first, last, record.get('lines'),
                                                   'would run' if check else 'ran')
            diffs.append(dict(before_header=record['database'], after_header=header,
                              before='', after=''.join(text + '\n' for text in shown)))
    result['changed'] = changed
    if module._diff:
        result['diff'] = diffs

    failing = [r for r in records if r['result'] not in GOOD]
    summary = ', '.join('%d %s' % (counts[k], k) for k in sorted(counts))
    # The batch ends by the signal itself; a shell around it (an executable that is a script) exits 128+N.
    if rc < 0 or 128 < rc <= 128 + 64:
        number = -rc if rc < 0 else rc - 128
        result['msg'] = 'popravki-batch was ended by signal %d (%s)%s' % (
            number, signal_name(number), '; ' + summary if summary else '')
        module.fail_json(**result)
    if failing:
        result['msg'] = '%d of %d databases did not succeed: %s' % (
            len(failing), len(records), '; '.join(describe(r) for r in failing))
        module.fail_json(**result)
    if rc != 0:
        # The run was refused before any database, or its log, state or results could not be written.
        reason = [line.strip() for line in err.splitlines() if line.strip()][:5]
        result['msg'] = 'popravki-batch ended with status %d: %s' % (rc, '; '.join(reason) or 'no reason given')
        module.fail_json(**result)
    result['msg'] = summary or 'no database'
    module.exit_json(**result)


if __name__ == '__main__':
    main()

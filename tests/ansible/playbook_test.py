#!/usr/bin/env python3
"""The Ansible module popravki.batch.apply, run by ansible-playbook against an inventory of several hosts
on this machine (each with ansible_connection=local, a work folder and databases of its own: embedded ones
and ones on a private Firebird server), with the real popravki-batch; rows are counted with isql-fb.

  playbook_test.py   (POPRAVKI_BATCH: the batch executable; POPRAVKI_FIREBIRD_DIR: Firebird's library
                      folder, e.g. /usr/lib/x86_64-linux-gnu/firebird/3.0; POPRAVKI_SOURCE_DIR: the tree)
"""

import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get('POPRAVKI_SOURCE_DIR',
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BATCH = os.environ.get('POPRAVKI_BATCH', os.path.join(SOURCE, 'build/src/batch/popravki-batch'))
FIREBIRD_DIR = os.environ.get('POPRAVKI_FIREBIRD_DIR', '/usr/lib/x86_64-linux-gnu/firebird/3.0')
HERE = os.path.dirname(os.path.abspath(__file__))
ISQL = '/usr/bin/isql-fb'
# Distinct enough that it cannot turn up in any output by chance.
PASSWORD = 'Kv7-larch-9041-umber'

# Line 2 needs a table that only some hosts' databases have.
SCRIPT = (b'insert into T (N) values (1)\r\n'
          b'insert into U (N) values (2)\r\n'
          b'insert into T (N) values (3)\r\n')


def clean_environment(**extra):
    """This process's environment without a Firebird login or root of its own."""
    env = {k: v for k, v in os.environ.items()
           if k not in ('FIREBIRD', 'FIREBIRD_LOCK', 'FIREBIRD_TMP', 'ISC_USER', 'ISC_PASSWORD')
           and not k.startswith('ANSIBLE_')}
    env.update(extra)
    return env


def isql(sql, database=None, env=None, password=None):
    """Runs `sql` (UTF-8 text) through isql-fb (on `database` if given) and gives its standard output."""
    command = [ISQL, '-q', '-bail', '-ch', 'UTF8', '-user', 'SYSDBA']
    if database:
        command.append(database)
    env = dict(env or clean_environment())
    if password:
        env['ISC_PASSWORD'] = password  # the test's own login, never on a command line
    run = subprocess.run(command, input=sql.encode(), env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=120)
    if run.returncode != 0:
        raise RuntimeError('isql-fb failed: %s' % run.stderr.decode(errors='replace'))
    return run.stdout.decode(errors='replace')


def free_loopback_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def listens_itself(pid, port):
    """Whether the socket listening on `port` is one of process `pid`'s (not another test's server)."""
    inode = None
    with open('/proc/net/tcp') as tcp:
        next(tcp)
        for line in tcp:
            fields = line.split()
            if fields[3] == '0A' and int(fields[1].split(':')[1], 16) == port:  # 0A: listening
                inode = fields[9]
    if inode is None:
        return False
    wanted = 'socket:[%s]' % inode
    try:
        for fd in os.listdir('/proc/%d/fd' % pid):
            try:
                if os.readlink('/proc/%d/fd/%s' % (pid, fd)) == wanted:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def end_with_parent():
    """In the child: SIGTERM when the test ends, however it ends (a time limit's SIGKILL too)."""
    ctypes.CDLL('libc.so.6', use_errno=True).prctl(1, signal.SIGTERM)  # 1: PR_SET_PDEATHSIG


class PrivateServer:
    """A Firebird server of the test's own on a free loopback port, with its own root, configuration,
    lock folder and security database; the machine's Firebird set-up and port 3050 are never touched."""

    def __init__(self, root, password):
        self.root = root
        self.password = password
        os.makedirs(os.path.join(root, 'lock'))
        for item in ('firebird.msg', 'plugins', 'UDF', 'lib'):
            os.symlink(os.path.join(FIREBIRD_DIR, item), os.path.join(root, item))
        # Linked, the engine finds the character sets under another path than its configuration names.
        os.makedirs(os.path.join(root, 'intl'))
        for item in ('libfbintl.so', 'fbintl.conf'):
            shutil.copy(os.path.join(FIREBIRD_DIR, 'intl', item), os.path.join(root, 'intl', item))
        shutil.copy('/etc/firebird/3.0/plugins.conf', root)
        security = os.path.join(root, 'security3.fdb')
        shutil.copy('/var/lib/firebird/3.0/system/security3.fdb', security)
        os.chmod(security, 0o600)
        with open(os.path.join(root, 'databases.conf'), 'w') as f:
            f.write('security.db = %s\n{\n  RemoteAccess = false\n}\n' % security)
        self.env = clean_environment(FIREBIRD=root, FIREBIRD_LOCK=os.path.join(root, 'lock'))
        self.port = None
        self.process = None
        for _ in range(5):
            self.port = free_loopback_port()
            with open(os.path.join(root, 'firebird.conf'), 'w') as f:
                f.write('RemoteServicePort = %d\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s\n'
                        'IpcName = popravki_ansible_%d\n' % (self.port, security, os.getpid()))
            if self.process is None:
                # SYSDBA's password, through the embedded engine of a child that sees only this root.
                isql("create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" % password,
                     security, env=self.env)
            if self._start():
                return
        raise RuntimeError('the private Firebird server found no port of its own')

    def _start(self):
        log = open(os.path.join(self.root, 'server.log'), 'ab')
        self.process = subprocess.Popen(['/usr/sbin/firebird'], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=log, start_new_session=True,
                                        preexec_fn=end_with_parent)
        log.close()
        deadline = time.monotonic() + 30
        while not listens_itself(self.process.pid, self.port):
            if self.process.poll() is not None:
                raise RuntimeError('the private Firebird server ended at start')
            if time.monotonic() > deadline:
                self.stop()
                return False  # another program holds the port: the next one is tried
            time.sleep(0.05)
        return True

    def address(self, path):
        return '127.0.0.1/%d:%s' % (self.port, path)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)


RECAP = re.compile(r'^(\S+)\s+:\s+ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)', re.M)


class Run:
    """One ansible-playbook run: its output, its recap per host and the report it wrote."""

    def __init__(self, process, report):
        self.returncode = process.returncode
        self.output = process.stdout + process.stderr
        self.tail = self.output[-4000:]
        self.recap = {m.group(1): dict(ok=int(m.group(2)), changed=int(m.group(3)), failed=int(m.group(5)))
                      for m in RECAP.finditer(process.stdout)}
        # The hosts that ran, each with its result.
        self.report = {}
        if os.path.exists(report):
            with open(report) as f:
                for line in f:
                    result = json.loads(line)
                    self.report[result['host']] = result


class Fleet(unittest.TestCase):
    """Hosts on this machine, each with its own work folder and databases."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='popravki-ansible-')
        try:
            cls._prepare()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _prepare(cls):
        cls.server = PrivateServer(os.path.join(cls.scratch, 'server'), PASSWORD)
        collections = os.path.join(cls.scratch, 'collections', 'ansible_collections', 'popravki')
        os.makedirs(collections)
        os.symlink(os.path.join(SOURCE, 'contrib', 'ansible'), os.path.join(collections, 'batch'))
        cls.script = os.path.join(cls.scratch, 'fix.txt')
        with open(cls.script, 'wb') as f:
            f.write(SCRIPT)
        config = os.path.join(cls.scratch, 'ansible.cfg')
        open(config, 'w').close()
        home = os.path.join(cls.scratch, 'home')
        os.makedirs(home)
        cls.env = clean_environment(
            HOME=home, ANSIBLE_CONFIG=config, ANSIBLE_HOME=os.path.join(home, '.ansible'),
            ANSIBLE_COLLECTIONS_PATH=os.path.join(cls.scratch, 'collections'),
            ANSIBLE_LOCAL_TEMP=os.path.join(cls.scratch, 'tmp-local'),
            ANSIBLE_REMOTE_TMP=os.path.join(cls.scratch, 'tmp-remote'),
            ANSIBLE_NOCOLOR='1', ANSIBLE_RETRY_FILES_ENABLED='0', ANSIBLE_DEPRECATION_WARNINGS='0',
            ANSIBLE_LOCALHOST_WARNING='0', ANSIBLE_PYTHON_INTERPRETER='/usr/bin/python3')

        # name: (databases: (kind, has table U)..., login given)
        layout = {
            'north': ([('embedded', True), ('embedded', True)], False),
            'south': ([('embedded', True), ('server', True)], True),
            'broken': ([('embedded', False)], False),
            'east': ([('server', True)], True),
            # The waves: the canary first, whose database lacks table U.
            'canary': ([('embedded', False)], False),
            'wave2': ([('embedded', True)], False),
            'wave3': ([('server', True)], True),
        }
        cls.databases = {}
        hosts = {}
        for host, (databases, login) in layout.items():
            work = os.path.join(cls.scratch, host)
            os.makedirs(work)
            names = []
            for i, (kind, has_u) in enumerate(databases):
                path = os.path.join(work, 'db%d.fdb' % i)
                name = path if kind == 'embedded' else cls.server.address(path)
                cls.create_database(name, has_u)
                names.append(name)
            cls.databases[host] = names
            hosts[host] = dict(work=work, dbs=names)
            if login:
                hosts[host].update(fb_user='SYSDBA', fb_password=PASSWORD)
        fleet = ('north', 'south', 'broken', 'east')
        inventory = {'all': {
            'vars': dict(ansible_connection='local', ansible_python_interpreter='/usr/bin/python3',
                         batch=BATCH, script_source=cls.script),
            'children': {
                'fleet': {'hosts': {h: hosts[h] for h in fleet}},
                'waves': {'hosts': {h: hosts[h] for h in ('canary', 'wave2', 'wave3')}},
            }}}
        cls.inventory = os.path.join(cls.scratch, 'inventory.yml')
        with open(cls.inventory, 'w') as f:
            json.dump(inventory, f, indent=1)  # JSON is YAML

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, 'server', None):
            cls.server.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def login(cls, name):
        return PASSWORD if name.startswith('127.0.0.1/') else None

    @classmethod
    def create_database(cls, name, has_u):
        sql = "create database '%s' default character set WIN1251;\ncreate table T (N integer);\n" % name
        if has_u:
            sql += 'create table U (N integer);\n'
        isql(sql + 'commit;\n', password=cls.login(name))

    def rows(self, name, table):
        """The values in `table` of database `name`, in order, read with isql-fb."""
        out = isql('set list on;\nselect N from %s order by N;\n' % table, name, password=self.login(name))
        return [int(v) for v in re.findall(r'^N\s+(-?\d+)\s*$', out, re.M)]

    def playbook(self, target, *options, **extra):
        report = os.path.join(self.scratch, 'report-%s.jsonl' % time.monotonic_ns())
        extra_vars = dict(target=target, report=report, **extra)
        process = subprocess.run(
            ['ansible-playbook', '-i', self.inventory, os.path.join(HERE, 'apply.yml'),
             '-e', json.dumps(extra_vars)] + list(options),
            env=self.env, cwd=self.scratch, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, universal_newlines=True, timeout=600)
        return Run(process, report)

    def state_files(self, host):
        return [f for f in os.listdir(os.path.join(self.scratch, host)) if f.endswith('.state')]


class Rollout(Fleet):
    GOOD = ('north', 'south', 'east')

    def test_check_then_run_then_again(self):
        # A dry run on fresh hosts: what would run, per database, and nothing written.
        dry = self.playbook('fleet', '--check', '--diff')
        for host in self.GOOD:
            result = dry.report[host]
            self.assertTrue(result['changed'], host)
            self.assertEqual([r['result'] for r in result['databases']], ['would-run'] * len(self.databases[host]))
            # No state, no log: the script and the databases alone.
            self.assertEqual(sorted(os.listdir(os.path.join(self.scratch, host))),
                             sorted([os.path.basename(n) for n in self.databases[host]] + ['fix.txt']))
        for name in self.databases['south']:
            self.assertIn('%s: lines 1-3 of 3 would run' % name, dry.output)
        self.assertIn('+insert into U (N) values (2)', dry.output)
        for names in self.databases.values():
            for name in names:
                self.assertEqual(self.rows(name, 'T'), [], name)

        # The real run: changed where lines ran, each row once; the broken host fails at line 2 with the
        # engine's reason, and the others go on.
        first = self.playbook('fleet')
        for host in self.GOOD:
            self.assertEqual(first.recap[host]['failed'], 0, first.tail)
            result = first.report[host]
            self.assertTrue(result['changed'])
            self.assertEqual(result['counts'], {'applied': len(self.databases[host])})
            for name in self.databases[host]:
                self.assertEqual(self.rows(name, 'T'), [1, 3], name)
                self.assertEqual(self.rows(name, 'U'), [2], name)
        self.assertEqual(first.recap['broken']['failed'], 1, first.tail)
        broken = first.report['broken']
        self.assertTrue(broken['failed'])
        self.assertTrue(broken['changed'], 'line 1 was committed')
        self.assertRegex(broken['msg'], r'failed at line 2: .*Table unknown.*U')
        self.assertEqual(broken['databases'][0]['line'], 2)
        self.assertEqual(self.rows(self.databases['broken'][0], 'T'), [1])

        # Again: nothing changes anywhere (with -vvv, whose output must not hold the password).
        second = self.playbook('fleet', '-vvv')
        for host in self.GOOD + ('broken',):
            self.assertEqual(second.recap[host]['changed'], 0, second.tail)
        for host in self.GOOD:
            self.assertEqual(second.recap[host]['failed'], 0)
            self.assertEqual(second.report[host]['counts'], {'skipped': len(self.databases[host])})
            for name in self.databases[host]:
                self.assertEqual(self.rows(name, 'T'), [1, 3], name)
        # Its first lines are committed: the broken host's database is not run again by itself.
        self.assertEqual(second.report['broken']['counts'], {'needs-attention': 1})
        self.assertEqual(self.rows(self.databases['broken'][0], 'T'), [1])
        self.assertIn('<north> EXEC', second.output, 'the -vvv output shows the connection\'s commands')
        self.assertFalse(PASSWORD in second.output, 'the password is in the -vvv output')

        # A dry run after the rollout: nothing would run.
        again = self.playbook('fleet', '--check', '--diff')
        for host in self.GOOD:
            self.assertFalse(again.report[host]['changed'], host)
            self.assertEqual(again.report[host]['counts'], {'skipped': len(self.databases[host])})

        # The password is nowhere but in the inventory and the server's security database: not in the
        # results, the state files, the logs, nor a credentials file left behind.
        for top, _, files in os.walk(self.scratch):
            if top.startswith(os.path.join(self.scratch, 'server')):
                continue
            for f in files:
                path = os.path.join(top, f)
                if path == self.inventory or os.path.islink(path):
                    continue
                with open(path, 'rb') as content:
                    self.assertNotIn(PASSWORD.encode(), content.read(), path)

    def test_waves_stop_after_a_failing_canary(self):
        run = self.playbook('waves', wave=1, max_fail=0)
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(run.recap['canary']['failed'], 1, run.tail)
        self.assertRegex(run.report['canary']['msg'], r'failed at line 2')
        for host in ('wave2', 'wave3'):
            self.assertNotIn(host, run.report)
            self.assertNotIn(host, run.recap)
            self.assertEqual(self.state_files(host), [], host)
            self.assertEqual(self.rows(self.databases[host][0], 'T'), [], host)


class Module(Fleet):
    def adhoc(self, host, arguments, *options):
        process = subprocess.run(
            ['ansible', host, '-i', self.inventory, '-m', 'popravki.batch.apply', '-a', json.dumps(arguments)]
            + list(options), env=self.env, cwd=self.scratch, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, universal_newlines=True, timeout=300)
        # "HOST | FAILED! => {...}" or "HOST | CHANGED => {...}": the verdict, and the module's result.
        match = re.search(r'^\S+ \| ([A-Z]+)!? => (\{.*\})\s*$', process.stdout, re.S | re.M)
        self.assertIsNotNone(match, process.stdout[-3000:] + process.stderr[-3000:])
        result = json.loads(match.group(2))
        result['stdout_text'] = process.stdout  # with --diff, the diff is shown before the result
        return match.group(1), result

    def test_a_batch_ended_by_a_signal_fails_saying_which(self):
        work = os.path.join(self.scratch, 'north')
        killed = os.path.join(work, 'killed-batch')
        with open(killed, 'w') as f:
            f.write('#!/bin/sh\nkill -s TERM $$\n')
        os.chmod(killed, 0o755)
        with open(os.path.join(work, 'other.txt'), 'wb') as f:
            f.write(b'insert into T (N) values (7)\n')
        verdict, result = self.adhoc('north', dict(script='other.txt', chdir=work,
                                                   databases=self.databases['north'], executable=killed))
        self.assertEqual(verdict, 'FAILED')
        self.assertEqual(result['rc'], -signal.SIGTERM)
        self.assertIn('signal 15 (SIGTERM)', result['msg'])

    def test_a_refused_run_fails_with_the_batchs_reason(self):
        work = os.path.join(self.scratch, 'east')
        with open(os.path.join(work, 'utf8.txt'), 'wb') as f:
            f.write('update T set N = 0 where N = 1 -- испр\n'.encode())
        verdict, result = self.adhoc('east', dict(script='utf8.txt', chdir=work, databases=self.databases['east'],
                                                  executable=BATCH, login_user='SYSDBA', login_password=PASSWORD))
        self.assertEqual(verdict, 'FAILED')
        self.assertEqual(result['rc'], 2)
        self.assertIn('utf8.txt, line 1', result['msg'])
        self.assertEqual(result['databases'], [])

    def test_needs_attention_until_retry(self):
        work = os.path.join(self.scratch, 'broken')
        name = self.databases['broken'][0]
        with open(os.path.join(work, 'fix.txt'), 'wb') as f:
            f.write(SCRIPT)
        arguments = dict(script='fix.txt', chdir=work, databases=[name], executable=BATCH)
        verdict, result = self.adhoc('broken', arguments)
        self.assertEqual((verdict, result['counts'], result['changed']), ('FAILED', {'failed': 1}, True))
        # The data mended, the database still needs attention: line 1 is committed.
        isql('create table U (N integer);\ncommit;\n', name)
        verdict, result = self.adhoc('broken', arguments)
        self.assertEqual((verdict, result['counts'], result['changed']), ('FAILED', {'needs-attention': 1}, False))
        self.assertIn('needs-attention', result['msg'])
        self.assertEqual(self.rows(name, 'T'), [1])
        # The operator's word that the script may run again: from line 1.
        verdict, result = self.adhoc('broken', dict(arguments, retry=True))
        self.assertEqual((verdict, result['counts'], result['changed']), ('CHANGED', {'applied': 1}, True))
        self.assertEqual(self.rows(name, 'T'), [1, 1, 3])

    def test_the_windows_commands(self):
        """command 1 is the check query, then script1.txt; command 2 is script.txt; each its own state."""
        work = os.path.join(self.scratch, 'north')
        corrected, plain = self.databases['north']
        for name in (corrected, plain):
            isql('create table N_POPR (KOD_UNIV varchar(20));\ncommit;\n', name)
        isql("insert into N_POPR values ('\u0423-1');\ncommit;\n", corrected)  # a global correction
        for script, line in (('script1.txt', b'insert into T (N) values (11)\r\n'),
                             ('script.txt', b'insert into T (N) values (22)\r\n')):
            with open(os.path.join(work, script), 'wb') as f:
                f.write(line)
        arguments = dict(chdir=work, databases=[corrected, plain], executable=BATCH)
        verdict, result = self.adhoc('north', dict(arguments, command=1), '--check')
        self.assertEqual((verdict, result['counts']), ('CHANGED', {'already': 1, 'would-run': 1}))
        verdict, result = self.adhoc('north', dict(arguments, command=1))
        self.assertEqual((verdict, result['counts']), ('CHANGED', {'already': 1, 'applied': 1}))
        verdict, result = self.adhoc('north', dict(arguments, command=1))
        self.assertEqual((verdict, result['counts']), ('SUCCESS', {'skipped': 2}))
        verdict, result = self.adhoc('north', dict(arguments, command=2))
        self.assertEqual((verdict, result['counts']), ('CHANGED', {'applied': 2}))
        self.assertEqual((self.rows(corrected, 'T'), self.rows(plain, 'T')), ([22], [11, 22]))
        self.assertEqual(sorted(re.sub(r'-[0-9a-f]{16}\.', '-HASH.', f) for f in self.state_files('north')),
                         ['.popravki-script.txt-HASH.state', '.popravki-script1.txt-HASH.state'])

    def test_the_ledger_resumes_a_database_at_its_line(self):
        work = os.path.join(self.scratch, 'east')
        name = self.databases['east'][0]
        with open(os.path.join(work, 'fix.txt'), 'wb') as f:
            f.write(SCRIPT)
        isql('drop table U;\ncommit;\n', name, password=PASSWORD)
        arguments = dict(script='fix.txt', chdir=work, databases=[name], executable=BATCH, ledger=True,
                         login_user='SYSDBA', login_password=PASSWORD)
        verdict, result = self.adhoc('east', arguments)
        self.assertEqual((verdict, result['counts'], result['changed']), ('FAILED', {'failed': 1}, True))
        isql('create table U (N integer);\ncommit;\n', name, password=PASSWORD)
        verdict, result = self.adhoc('east', arguments, '--diff')
        self.assertEqual((verdict, result['counts']), ('CHANGED', {'resumed': 1}))
        self.assertEqual(result['databases'][0]['from'], 2)
        self.assertIn('%s: lines 2-3 of 3 ran' % name, result['stdout_text'])
        self.assertEqual((self.rows(name, 'T'), self.rows(name, 'U')), ([1, 3], [2]))
        for options in ((), ('--check',)):
            verdict, result = self.adhoc('east', arguments, *options)
            self.assertEqual((verdict, result['changed']), ('SUCCESS', False), options)
        self.assertEqual((self.rows(name, 'T'), self.rows(name, 'U')), ([1, 3], [2]))

    def test_documentation_and_build(self):
        doc = subprocess.run(['ansible-doc', 'popravki.batch.apply'], env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
        self.assertEqual(doc.returncode, 0, doc.stderr)
        for text in ('= chdir', '- login_password', 'RETURN VALUES', '- databases', 'EXAMPLES'):
            self.assertIn(text, doc.stdout)
        out = os.path.join(self.scratch, 'built')
        build = subprocess.run(['ansible-galaxy', 'collection', 'build', '--output-path', out,
                                os.path.join(SOURCE, 'contrib/ansible')], env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, universal_newlines=True, timeout=120)
        self.assertEqual(build.returncode, 0, build.stdout)
        self.assertEqual(os.listdir(out), ['popravki-batch-1.0.0.tar.gz'])

    def test_sanity(self):
        """ansible-test's own checks of a module, run directly: `ansible-test sanity` builds a virtual
        environment for each test from the Python package index, which this machine cannot reach."""
        sanity = os.path.join(subprocess.run(
            ['/usr/bin/python3', '-c', 'import ansible_test, os; print(os.path.dirname(ansible_test.__file__))'],
            stdout=subprocess.PIPE, universal_newlines=True, check=True).stdout.strip(), '_util/controller/sanity')
        root = os.path.join(self.scratch, 'sanity')
        collection = os.path.join(root, 'ansible_collections/popravki/batch')
        shutil.copytree(os.path.join(SOURCE, 'contrib/ansible'), collection)
        module = 'plugins/modules/apply.py'
        with open(os.path.join(collection, 'tests/sanity/ignore-2.14.txt')) as f:
            ignored = {line.split(' # ')[0].strip() for line in f if line.strip() and not line.startswith('#')}
        validate = subprocess.run(
            ['/usr/bin/python3', os.path.join(sanity, 'validate-modules/validate.py'), '--format', 'json',
             '--arg-spec', '--collection', 'ansible_collections/popravki/batch', '--collection-version', '1.0.0',
             module], cwd=collection, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
            env=dict(self.env, ANSIBLE_COLLECTIONS_PATH=root,
                     PYTHONPATH=os.path.join(sanity, 'validate-modules') + ':' + root), timeout=120)
        self.assertEqual(validate.stderr, '')
        report = json.loads(validate.stdout or '{}').get(module, {})
        errors = [e for e in report.get('errors', []) if '%s validate-modules:%s' % (module, e['code']) not in ignored]
        self.assertEqual(errors, [])
        self.assertEqual(report.get('warnings', []), [])
        with open(os.path.join(sanity, 'pep8/current-ignore.txt')) as f:
            pep8_ignored = ','.join(line.strip() for line in f if line.strip())
        pep8 = subprocess.run(['pycodestyle', '--max-line-length', '160', '--ignore', pep8_ignored, module],
                              cwd=collection, stdout=subprocess.PIPE, universal_newlines=True, timeout=120)
        self.assertEqual(pep8.returncode, 0, pep8.stdout)
        compiled = subprocess.run(['/usr/bin/python3', '-m', 'py_compile', module], cwd=collection,
                                  stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(compiled.returncode, 0, compiled.stderr)
        with open(os.path.join(collection, module), 'rb') as f:
            self.assertEqual(f.readline(), b'#!/usr/bin/python\n', 'the shebang Ansible expects of a module')
        self.assertFalse(os.stat(os.path.join(collection, module)).st_mode & 0o111, 'a module is not executable')


if __name__ == '__main__':
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""End-to-end scenarios of a build that carries a package signing key.

The tool under test is the win64 test build's second .exe
(tests/signature/signed/QLMForceUpdate.exe), built with a key pair that the
configure made in the build tree (tests/signature/keys/); packages are
signed here with the private half, as the publisher does. Every attacker
case serves a package whose version document matches it (right size and
MD5), so only the signature can stop it.

Run one inside scripts/testenv.sh:
    python3 tests/e2e/signature_scenarios.py NAME    (--list for the names)
"""
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness as h  # noqa: E402
from update_scenarios import (  # noqa: E402
    COMPLETE, DOWNLOADED, FAILED, RESOLVED, SAVED, VERIFIED, VERSION, WININET_FAILED,
    WININET_OK, WINSOCK_OK, ScenarioFailure, check, expect_new_files, expect_old_files,
    expect_rows, put_old_files, transports)

VERIFY_FAILED = ('Verify download', 'Failure', h.FAILURE)
PACKAGE = 'QLM_20201.ZEL'
PACKAGE_URL = '/appdata/qlm/public/' + PACKAGE
SIGNATURE_URL = PACKAGE_URL + '.sig'
VERSION_URL = '/appdata/qlm/public/20000002.XML'


def signature_build():
    return h.win64_build_dir() / 'tests' / 'signature'


def signed_tool():
    return h.Tool(exe=signature_build() / 'signed' / 'QLMForceUpdate.exe')


def key(name):
    """keys/<name>-private.pem: 'signing' is the key the .exe carries,
    'other' a key of the same size that it does not know."""
    return signature_build() / 'keys' / ('%s-private.pem' % name)


def sign(data, key_name='signing'):
    """The signature the publisher writes: RSA PKCS#1 v1.5 over SHA-256."""
    src = h.work_dir() / 'to-sign.bin'
    src.write_bytes(data)
    r = subprocess.run(['openssl', 'dgst', '-sha256', '-sign', str(key(key_name)), str(src)],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    check(len(r.stdout) == 384, 'a 3072-bit signature has 384 bytes, not %d' % len(r.stdout))
    return r.stdout


def flip_bit(data, index):
    out = bytearray(data)
    out[index] ^= 0x01
    return bytes(out)


def rows_ok(winsock):
    if winsock:
        return [RESOLVED, WININET_FAILED, WINSOCK_OK, VERSION, DOWNLOADED, VERIFIED, SAVED,
                COMPLETE]
    return [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFIED, SAVED, COMPLETE]


def rows_refused(winsock):
    if winsock:
        return [RESOLVED, WININET_FAILED, WINSOCK_OK, VERSION, DOWNLOADED, VERIFY_FAILED, FAILED]
    return [RESOLVED, WININET_OK, VERSION, DOWNLOADED, VERIFY_FAILED, FAILED]


def expected_requests(winsock):
    if winsock:
        return [('winsock', VERSION_URL), ('winsock', PACKAGE_URL), ('winsock', SIGNATURE_URL)]
    return [('wininet', VERSION_URL + '?ec_rate=1024'), ('wininet', PACKAGE_URL),
            ('wininet', SIGNATURE_URL)]


def run_signed_tool():
    tool = signed_tool().start()
    state = tool.wait_finished(timeout=120)
    h.log('rows:\n' + state.text())
    return tool, state


def signed_success(winsock):
    h.prepare_prefix()
    if winsock:
        h.set_dead_proxy()
    put_old_files()
    docroot = h.work_dir() / 'docroot'
    pkg = h.publish(docroot, file_name=PACKAGE)
    (docroot / h.PUBLIC_DIR / (PACKAGE + '.sig')).write_bytes(sign(pkg.data))
    host = h.ContentHost(docroot).start()
    _, state = run_signed_tool()
    log = expect_rows(state, rows_ok(winsock))
    expect_new_files(pkg)
    check(', package signing compiled in;' in log.lines[0], 'first line: %r' % log.lines[0])
    check(log.find(r'^package signature: %d bytes, valid$' % len(sign(pkg.data))) is not None,
          'no valid signature in the run log:\n%s' % log.text)
    check(transports(host) == expected_requests(winsock), 'requests: %s' % host.access_log())


def windows_publisher_checks(package_path):
    """zelpublish.exe: verify-sig goes through the tool's own crypto API
    check; sign is not in the Windows build and says so."""
    exe = h.win64_build_dir() / 'tools' / 'publisher' / 'zelpublish.exe'
    public = signature_build() / 'keys' / 'signing-public.pem'
    ok = h.run_to_files([h.wine64(), exe, 'verify-sig', '--key', public, package_path])
    check(ok.returncode == 0 and ok.stdout.startswith('OK'),
          'verify-sig of the signed package: %d %s%s' % (ok.returncode, ok.stdout, ok.stderr))
    flipped = h.work_dir() / 'flipped.zel'
    flipped.write_bytes(flip_bit(package_path.read_bytes(), 100))
    Path(str(flipped) + '.sig').write_bytes(Path(str(package_path) + '.sig').read_bytes())
    bad = h.run_to_files([h.wine64(), exe, 'verify-sig', '--key', public, flipped])
    check(bad.returncode == 1 and 'does not verify' in bad.stderr,
          'verify-sig of a changed package: %d %s' % (bad.returncode, bad.stderr))
    no_sign = h.run_to_files([h.wine64(), exe, 'sign', '--key', key('signing'), package_path])
    check(no_sign.returncode == 1 and 'not available in the Windows build' in no_sign.stderr,
          'sign in the Windows build: %d %s' % (no_sign.returncode, no_sign.stderr))


def signed_success_wininet():
    """A signed package through WinINet: the usual seven rows, the signature
    fetched after the package. The Windows publisher checks the same
    signature."""
    signed_success(winsock=False)
    windows_publisher_checks(h.work_dir() / 'docroot' / h.PUBLIC_DIR / PACKAGE)


def signed_success_winsock():
    """A signed package through the socket client (WinINet broken by a dead
    proxy): the signature comes over the same transport."""
    signed_success(winsock=True)


# ---------------------------------------------------------------- attacks
# Each attacker case is a scenario of its own (one run of the tool in a
# test environment of its own), through each transport.

def attacker_package(docroot):
    """The maker's genuine package (signed, not served) and the attacker's
    package served with a matching version document."""
    genuine = h.publish(h.work_dir() / 'maker', file_name=PACKAGE)
    files = {name: b'ATTACKER ' + data[:1000] for name, data in h.sample_files(seed=9).items()}
    attacker = h.publish(docroot, files=files, file_name=PACKAGE)
    check(attacker.data != genuine.data, 'the two packages are the same')
    return genuine, attacker


def one_mib(signature):
    return signature + bytes(1024 * 1024 - len(signature))


# case name -> the .sig file served for the attacker's package (None: no
# file), made from (genuine package, attacker's package). What only the
# key's owner could make, sign(attacker.data), appears only cut, padded or
# changed.
ATTACKS = {
    'no_signature': lambda genuine, attacker: None,
    'other_package': lambda genuine, attacker: sign(genuine.data),
    'other_key': lambda genuine, attacker: sign(attacker.data, 'other'),
    'truncated': lambda genuine, attacker: sign(attacker.data)[:-1],
    'empty': lambda genuine, attacker: b'',
    'one_mib': lambda genuine, attacker: one_mib(sign(attacker.data)),
    'flipped_bit': lambda genuine, attacker: flip_bit(sign(attacker.data), 200),
}


def run_refused(case, winsock):
    """The one run of a case: Verify download fails, the old files stay."""
    put_old_files()
    tool = signed_tool().start()
    state = tool.wait_finished(timeout=120)
    h.log('%s rows:\n%s' % (case, state.text()))
    log = expect_rows(state, rows_refused(winsock))
    expect_old_files()
    # The log says why: the signature did not arrive whole, or is not valid.
    refused = log.find(r'^package signature: ("[^"]*" did not arrive whole|\d+ bytes, not a '
                       r'valid signature of this package by the built-in key)')
    check(refused is not None, 'no refusal in the run log:\n%s' % log.text)
    check(log.find(r'^item ') is None, 'the refused package was opened')


def attack(case, winsock):
    h.prepare_prefix()
    if winsock:
        h.set_dead_proxy()
    docroot = h.work_dir() / 'docroot'
    genuine, attacker = attacker_package(docroot)
    if case == 'not_found':
        # A 404 answer whose body has a signature's length.
        script = {'routes': {
            VERSION_URL: [{'respond': {'body_file': str(docroot / h.VERSION_PATH)}}],
            PACKAGE_URL: [{'respond': {'body_file': str(docroot / h.PUBLIC_DIR / PACKAGE)}}],
            SIGNATURE_URL: [{'respond': {'status': 404, 'reason': 'Not Found',
                                         'body_hex': sign(genuine.data).hex()}}],
        }}
        scripted = h.ScriptedHost(script).start()
        run_refused(case, winsock)
        check(scripted.requests()[-1] == SIGNATURE_URL, 'requests: %s' % scripted.requests())
        return
    signature = ATTACKS[case](genuine, attacker)
    if signature is not None:
        (docroot / h.PUBLIC_DIR / (PACKAGE + '.sig')).write_bytes(signature)
    host = h.ContentHost(docroot).start()
    run_refused(case, winsock)
    check(transports(host) == expected_requests(winsock), 'requests: %s' % host.access_log())


def attack_scenario(case, winsock):
    def scenario():
        attack(case, winsock)
    scenario.__name__ = 'signed_attack_%s_%s' % ('winsock' if winsock else 'wininet', case)
    scenario.__doc__ = 'The attacker case %s through %s fails in Verify download.' % (
        case, 'the socket client' if winsock else 'WinINet')
    return scenario


SCENARIOS = {f.__name__: f for f in (signed_success_wininet, signed_success_winsock)}
for _winsock in (False, True):
    for _case in list(ATTACKS) + ['not_found']:
        _f = attack_scenario(_case, _winsock)
        SCENARIOS[_f.__name__] = _f


def main(argv):
    return h.scenario_main(SCENARIOS, argv, failures=(ScenarioFailure,))


if __name__ == '__main__':
    sys.exit(main(sys.argv))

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
import hashlib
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
    expect_rows(state, rows_ok(winsock))
    expect_new_files(pkg)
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

def attacker_cases(genuine, attacker):
    """(name, signature bytes or None for no file) for the attacker's package.
    `genuine` is the package the maker signed."""
    good_of_attacker = sign(attacker.data)   # what only the key's owner could make
    return [
        ('no signature file', None),
        ('signature of another package', sign(genuine.data)),
        ('signature by another key', sign(attacker.data, 'other')),
        ('truncated signature', good_of_attacker[:-1]),
        ('empty signature', b''),
        ('1 MiB signature', good_of_attacker + bytes(1024 * 1024 - len(good_of_attacker))),
        ('one flipped bit', flip_bit(sign(attacker.data), 200)),
    ]


def attacker_package(docroot):
    """The maker's genuine package (signed, not served) and the attacker's
    package served with a matching version document."""
    genuine = h.publish(h.work_dir() / 'maker', file_name=PACKAGE)
    files = {name: b'ATTACKER ' + data[:1000] for name, data in h.sample_files(seed=9).items()}
    attacker = h.publish(docroot, files=files, file_name=PACKAGE)
    check(attacker.data != genuine.data, 'the two packages are the same')
    return genuine, attacker


def run_refused(case, winsock, host=None):
    """One run that must end in Verify download: Failure with the old files
    kept."""
    h.log('case: %s' % case)
    put_old_files()
    tool, state = run_signed_tool()
    try:
        expect_rows(state, rows_refused(winsock))
    except ScenarioFailure as e:
        raise ScenarioFailure('%s: %s' % (case, e))
    expect_old_files()
    if host is not None:
        requests = transports(host)
        check(requests == expected_requests(winsock), '%s: requests %s' % (case, requests))
    tool.kill()


def signed_attacks(winsock):
    h.prepare_prefix()
    if winsock:
        h.set_dead_proxy()
    docroot = h.work_dir() / 'docroot'
    genuine, attacker = attacker_package(docroot)
    sig_path = docroot / h.PUBLIC_DIR / (PACKAGE + '.sig')
    for case, signature in attacker_cases(genuine, attacker):
        if signature is None:
            sig_path.unlink(missing_ok=True)
        else:
            sig_path.write_bytes(signature)
        # A server of each case's own, so its log holds that case's requests.
        host = h.ContentHost(docroot).start()
        run_refused(case, winsock, host)
        host.stop()

    # A 404 answer whose body has a signature's length.
    script = {'routes': {
        VERSION_URL: [{'respond': {'body_file': str(docroot / h.VERSION_PATH)}}],
        PACKAGE_URL: [{'respond': {'body_file': str(docroot / h.PUBLIC_DIR / PACKAGE)}}],
        SIGNATURE_URL: [{'respond': {'status': 404, 'reason': 'Not Found',
                                     'body_hex': sign(genuine.data).hex()}}],
    }}
    scripted = h.ScriptedHost(script).start()
    run_refused('404 answer of a signature\'s length', winsock)
    check(scripted.requests()[-1] == SIGNATURE_URL, 'requests: %s' % scripted.requests())
    scripted.stop()

    # The package is signed after all: the same run succeeds, so each case
    # above failed for its signature alone.
    sig_path.write_bytes(sign(attacker.data))
    host = h.ContentHost(docroot).start()
    put_old_files()
    tool, state = run_signed_tool()
    expect_rows(state, rows_ok(winsock))
    expect_new_files(attacker)
    tool.kill()
    host.stop()


def signed_attacks_wininet():
    """Every attacker case through WinINet fails in Verify download."""
    signed_attacks(winsock=False)


def signed_attacks_winsock():
    """Every attacker case through the socket client fails in Verify download."""
    signed_attacks(winsock=True)


SCENARIOS = {f.__name__: f for f in (
    signed_success_wininet, signed_success_winsock, signed_attacks_wininet,
    signed_attacks_winsock)}


def main(argv):
    return h.scenario_main(SCENARIOS, argv, failures=(ScenarioFailure,))


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env bash
# Release check: runs scripts/release.sh once with the throwaway test
# certificate and checks what a maker and a user rely on:
#   - the signature verifies (and a changed byte breaks it);
#   - SHA256SUMS checks (and a changed file fails it);
#   - the unsigned .exe is the one a plain win32 build of the same source
#     gives, and the published signature attached to that rebuild gives the
#     published file byte for byte;
#   - the signed .exe shows its version information and still runs (the
#     hand-off scenario of the shipping .exe, in a WOW64 prefix);
#   - a maker's key: signed with it, its password on no command line, in no
#     output and in no file of dist/; a wrong password fails.
#
# Needs the win32 build ($QLM_WIN32_BUILD_DIR, default build/win32) made with
# the same settings, and the win64 build (build/win64) for the scenario and
# the version-information test.
# Ends with "release-check: N passed, N failed".
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rebuild_dir="${QLM_WIN32_BUILD_DIR:-$root/build/win32}"
win64_dir="$root/build/win64"
dist="$root/dist"

passed=0
failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() { local what="$1"; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
finish() {
  echo "release-check: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

work="$(mktemp -d /tmp/qlm-release-check.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"

# ---- one release with the throwaway certificate
started=$(date +%s)
if env -u QLM_SIGN_PKCS12 -u QLM_SIGN_PASSWORD_FILE -u QLM_SIGN_TIMESTAMP_URL -u QLM_DIST_DIR \
     TMPDIR="$work/tmp" bash scripts/release.sh >"$work/release.log" 2>&1; then
  pass "scripts/release.sh in $(( $(date +%s) - started )) s"
else
  tail -n 40 "$work/release.log"
  fail "scripts/release.sh"
  finish
fi
exe="$dist/QLMForceUpdate.exe"
cert="$dist/QLMForceUpdate-test-certificate.pem"

check "the test signature is announced in the output and in RELEASE.txt" \
  bash -c 'grep -q "THROWAWAY SELF-SIGNED TEST CERTIFICATE" "$1" && grep -qx "signature: test signature" "$2"' \
  _ "$work/release.log" "$dist/RELEASE.txt"
check "the throwaway key's folder is removed and no private key is in dist/" \
  bash -c '[ -z "$(ls -A "$1")" ] && ! grep -rlq "PRIVATE KEY" "$2" && ! ls "$2" | grep -qi "\.p12\|\.pfx\|key"' \
  _ "$work/tmp" "$dist"

# ---- the signature
verify() { osslsigncode verify -CAfile "$cert" -in "$1" >"$work/verify.log" 2>&1 \
           && grep -q '^Signature verification: ok' "$work/verify.log" \
           && grep -q 'Message digest algorithm *: SHA256' "$work/verify.log"; }
check "the signature verifies against the test certificate (SHA-256)" verify "$exe"
# One byte of the code changed (in the first section, past the headers).
cp "$exe" "$work/tampered.exe"
printf '\xCC' | dd of="$work/tampered.exe" bs=1 seek=5000 conv=notrunc status=none
check "the tampered copy differs from the signed .exe" bash -c '! cmp -s "$1" "$2"' _ "$exe" "$work/tampered.exe"
if verify "$work/tampered.exe"; then fail "the tampered .exe still verifies"; else pass "the tampered .exe fails verification"; fi

# ---- the sums
check "SHA256SUMS lists every file of dist/ and checks" \
  bash -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS && [ "$(wc -l <SHA256SUMS)" -eq "$(ls | grep -vc "^SHA256SUMS$")" ]' _ "$dist"
cp -r "$dist" "$work/dist-tampered"
printf 'x' >>"$work/dist-tampered/zelpublish.exe"
check "a changed file fails SHA256SUMS" \
  bash -c 'cd "$1" && ! sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1' _ "$work/dist-tampered"

# ---- the rebuild: unsigned bytes and the signature round trip
rebuild="$rebuild_dir/src/app/QLMForceUpdate.exe"
if [ -f "$rebuild" ]; then
  unsigned_sum="$(sed -n 's/^unsigned QLMForceUpdate.exe SHA-256: //p' "$dist/RELEASE.txt")"
  check "the win32 build in $rebuild_dir is the unsigned .exe of RELEASE.txt" \
    test "$(sha256sum <"$rebuild" | cut -d' ' -f1)" = "$unsigned_sum"
  check "the published signature attached to the rebuild gives the published file" \
    bash -c 'osslsigncode extract-signature -in "$1" -out "$3/sig.der" >/dev/null \
             && osslsigncode attach-signature -sigin "$3/sig.der" -CAfile "$2" -in "$4" -out "$3/rebuilt.exe" >/dev/null \
             && cmp "$3/rebuilt.exe" "$1"' _ "$exe" "$cert" "$work" "$rebuild"
  # Another program's bytes with the same signature: not the published file.
  check "the signature attached to other bytes does not give the published file" \
    bash -c 'cp "$3" "$2/other.exe" && printf "\xCC" | dd of="$2/other.exe" bs=1 seek=5000 conv=notrunc status=none \
             && { ! osslsigncode attach-signature -sigin "$2/sig.der" -CAfile "$1" -in "$2/other.exe" -out "$2/other-signed.exe" >/dev/null 2>&1 \
                  || ! cmp -s "$2/other-signed.exe" "$4"; }' _ "$cert" "$work" "$rebuild" "$exe"
else
  fail "no win32 build to compare with ($rebuild)"
fi

# ---- the signed .exe under Wine
if [ -f "$win64_dir/tests/app/test_app_version_info.exe" ]; then
  check "the signed .exe shows product, company and version" \
    env QLM_TOOL_EXE="$exe" bash scripts/testenv.sh -- \
      bash scripts/run-wine-test.sh "$win64_dir/tests/app/test_app_version_info.exe" --gtest_brief=1
else
  fail "no win64 build with test_app_version_info.exe ($win64_dir)"
fi
# The shipping .exe scenario, pointed at dist/: its build-folder layout with
# the signed .exe in it.
mkdir -p "$work/signed-build/src/app"
cp "$exe" "$work/signed-build/src/app/QLMForceUpdate.exe"
if [ "${QLM_SKIP_WOW64:-}" = 1 ]; then
  echo "skipped: QLM_SKIP_WOW64=1" >"$work/scenario.log"
  rc=77
else
  QLM_E2E_BUILD_DIR="$win64_dir" QLM_WIN32_BUILD_DIR="$work/signed-build" \
    timeout 1200 bash scripts/testenv.sh --wow64 -- \
    python3 tests/handoff/handoff_scenarios.py shipping_exe_wow64 >"$work/scenario.log" 2>&1
  rc=$?
fi
case $rc in
  0) pass "the signed .exe runs: hand-off scenario of the shipping .exe" ;;
  77) echo "SKIP: the signed .exe was not run: $(grep -m1 skipped "$work/scenario.log")" ;;
  *) tail -n 30 "$work/scenario.log"
     mkdir -p "$root/build/release-logs" && cp "$work/scenario.log" "$root/build/release-logs/scenario.log"
     fail "the signed .exe runs: hand-off scenario (exit $rc; log in build/release-logs/scenario.log)" ;;
esac

# ---- a maker's key, through the signing step alone
maker="$work/maker"
mkdir -p "$maker/bin" "$maker/dist" "$maker/tmp"
password="maker-$(openssl rand -hex 16)"
printf '%s\n' "$password" >"$maker/password"
openssl req -x509 -newkey rsa:3072 -nodes -keyout "$maker/key.pem" -out "$maker/cert.pem" -days 2 \
  -subj "/O=Quillworks/CN=Release check maker" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
openssl pkcs12 -export -inkey "$maker/key.pem" -in "$maker/cert.pem" -out "$maker/maker.p12" \
  -passout "file:$maker/password"
# Every command line of the signing tools, recorded.
for tool in osslsigncode openssl; do
  printf '#!/bin/sh\nprintf "%%s\\n" "$0 $*" >>"%s/argv"\nexec %s "$@"\n' "$maker" "$(command -v $tool)" >"$maker/bin/$tool"
  chmod +x "$maker/bin/$tool"
done
sign() {
  PATH="$maker/bin:$PATH" TMPDIR="$maker/tmp" QLM_SIGN_PKCS12="$maker/maker.p12" QLM_SIGN_PASSWORD_FILE="$1" \
    bash scripts/release-sign.sh "$rebuild" "$maker/dist/QLMForceUpdate.exe" "$maker/dist" "$maker/signer.txt"
}
if sign "$maker/password" >"$maker/out.log" 2>&1; then
  check "a maker's key signs; the signature verifies against its certificate" \
    bash -c 'osslsigncode verify -CAfile "$1" -in "$2" 2>&1 | grep -q "^Signature verification: ok"' \
    _ "$maker/cert.pem" "$maker/dist/QLMForceUpdate.exe"
  check "RELEASE lines name the maker's certificate and no test certificate is written" \
    bash -c 'grep -qx "signature: maker certificate" "$1" && grep -q "CN=Release check maker" "$1" \
             && [ ! -e "$2/QLMForceUpdate-test-certificate.pem" ]' _ "$maker/signer.txt" "$maker/dist"
  check "the tools were called (command lines recorded)" \
    bash -c 'grep -q "osslsigncode sign" "$1/argv"' _ "$maker"
  check "the password is on no command line, in no output and in no file of dist/" \
    bash -c '! grep -rqF -- "$1" "$2/argv" "$2/out.log" "$2/signer.txt" "$2/dist"' _ "$password" "$maker"
else
  cat "$maker/out.log"
  fail "a maker's key signs"
fi
printf 'wrong\n' >"$maker/wrong-password"
rm -f "$maker/dist/QLMForceUpdate.exe"
if sign "$maker/wrong-password" >"$maker/wrong.log" 2>&1; then
  fail "a wrong password was accepted"
elif [ -e "$maker/dist/QLMForceUpdate.exe" ]; then
  fail "a wrong password left a signed file"
else
  pass "a wrong password fails, with no signed file: $(grep -m1 ERROR "$maker/wrong.log")"
fi
finish

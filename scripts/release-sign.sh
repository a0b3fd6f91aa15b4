#!/usr/bin/env bash
# Signs a program with Authenticode (SHA-256), for scripts/release.sh.
#
# Usage: scripts/release-sign.sh UNSIGNED.exe SIGNED.exe DIST_DIR SIGNER_FILE
#
# The key comes from the maker: QLM_SIGN_PKCS12 names a PKCS#12 file and
# QLM_SIGN_PASSWORD_FILE the file that holds its password. The password is
# only ever passed as that file's name, never as an argument or through a log.
# Without QLM_SIGN_PKCS12 a throwaway self-signed test certificate is made in
# a temporary folder (removed at the end) and its public part is written to
# DIST_DIR/QLMForceUpdate-test-certificate.pem for verification.
# QLM_SIGN_TIMESTAMP_URL, when set, adds an RFC 3161 time stamp.
#
# SIGNER_FILE receives lines for RELEASE.txt: what signed the program.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: release-sign.sh UNSIGNED.exe SIGNED.exe DIST_DIR SIGNER_FILE" >&2; exit 2; }
unsigned="$1" signed="$2" dist="$3" signer_file="$4"
test_cert_name="QLMForceUpdate-test-certificate.pem"

die() { echo "release-sign: ERROR: $*" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qlm-sign.XXXXXX")"
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT

# The certificate (public part) inside a PKCS#12 file, as PEM.
pkcs12_certificate() {
  local p12="$1" password_file="$2" out="$3"
  openssl pkcs12 -in "$p12" -passin "file:$password_file" -nokeys -clcerts -out "$out" 2>/dev/null \
    || openssl pkcs12 -legacy -in "$p12" -passin "file:$password_file" -nokeys -clcerts -out "$out" 2>/dev/null
}

if [ -n "${QLM_SIGN_PKCS12:-}" ]; then
  p12="$QLM_SIGN_PKCS12"
  password_file="${QLM_SIGN_PASSWORD_FILE:-}"
  [ -r "$p12" ] || die "QLM_SIGN_PKCS12: cannot read $p12"
  [ -n "$password_file" ] || die "QLM_SIGN_PKCS12 is set but QLM_SIGN_PASSWORD_FILE is not"
  [ -r "$password_file" ] || die "QLM_SIGN_PASSWORD_FILE: cannot read $password_file"
  pkcs12_certificate "$p12" "$password_file" "$work/signer.pem" \
    || die "cannot open $p12 with the password in $password_file"
  kind="maker certificate"
else
  cat >&2 <<'BANNER'
release-sign: ****************************************************************
release-sign: *  NO SIGNING KEY: QLM_SIGN_PKCS12 is not set.                  *
release-sign: *  Signing with a THROWAWAY SELF-SIGNED TEST CERTIFICATE.        *
release-sign: *  Windows will not trust this signature. NOT FOR DISTRIBUTION.  *
release-sign: ****************************************************************
BANNER
  password_file="$work/password"
  p12="$work/test.p12"
  (umask 077 && openssl rand -hex 32 >"$password_file")
  openssl req -x509 -newkey rsa:3072 -nodes -keyout "$work/key.pem" -out "$work/signer.pem" -days 30 \
    -subj "/O=Quillworks/CN=Quillmarsh TEST SIGNATURE - not for distribution" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    >"$work/req.log" 2>&1 || { cat "$work/req.log" >&2; die "cannot make the test certificate"; }
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/signer.pem" -out "$p12" \
    -passout "file:$password_file" || die "cannot make the test PKCS#12 file"
  kind="test signature"
fi

ts_args=()
if [ -n "${QLM_SIGN_TIMESTAMP_URL:-}" ]; then
  ts_args=(-ts "$QLM_SIGN_TIMESTAMP_URL")
fi

rm -f "$signed"
osslsigncode sign -pkcs12 "$p12" -readpass "$password_file" -h sha256 \
  -n "Quillmarsh Force Update Tool" "${ts_args[@]}" -in "$unsigned" -out "$signed" \
  || die "osslsigncode could not sign $unsigned"

subject="$(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')"
fingerprint="$(openssl x509 -in "$work/signer.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')"
{
  echo "signature: $kind"
  echo "signer: $subject"
  echo "signer certificate SHA-256: $fingerprint"
  echo "digest: SHA-256 (Authenticode)"
  echo "time stamp: ${QLM_SIGN_TIMESTAMP_URL:-none}"
  if [ "$kind" = "test signature" ]; then
    echo "test certificate: $test_cert_name (verify with: osslsigncode verify -CAfile $test_cert_name -in QLMForceUpdate.exe)"
  fi
} >"$signer_file"

if [ "$kind" = "test signature" ]; then
  openssl x509 -in "$work/signer.pem" -out "$dist/$test_cert_name"
fi

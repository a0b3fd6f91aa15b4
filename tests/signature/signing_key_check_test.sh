#!/usr/bin/env bash
# The configure's check of QLM_PACKAGE_SIGNING_KEY (cmake/PackageSigningKey.cmake),
# run in script mode: RSA public keys of 2048-4096 bits pass, everything else
# stops the configure with a message that says what is wrong.
#   signing_key_check_test.sh REPO
set -uo pipefail
repo="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fails=0
check() { if eval "$2"; then :; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }
rsa() {   # rsa NAME BITS
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:"$2" -out "$1-private.pem" 2>/dev/null &&
    openssl pkey -in "$1-private.pem" -pubout -out "$1.pem"
}
# CMake wraps its messages: one line of text to search in.
run_check() {
  cmake -DKEY="$1" -P "$repo/cmake/check_signing_key.cmake" > raw.txt 2>&1
  local rc=$?
  tr -s ' \n' '  ' < raw.txt > out.txt
  return $rc
}

rsa k2048 2048
rsa k4096 4096
for key in k2048 k4096; do
  run_check "$tmp/$key.pem"
  check "$key accepted: $(cat out.txt)" '[ $? -eq 0 ] && grep -q "RSA, ${key#k} bits" out.txt'
done
# Windows line ends are fine.
sed 's/$/\r/' k2048.pem > crlf.pem
run_check "$tmp/crlf.pem"
check "CR LF key accepted: $(cat out.txt)" '[ $? -eq 0 ]'

rsa k1024 1024
rsa k4352 4352
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec-private.pem 2>/dev/null
openssl pkey -in ec-private.pem -pubout -out ec.pem
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out pss-private.pem 2>/dev/null
openssl pkey -in pss-private.pem -pubout -out pss.pem
openssl rsa -in k2048-private.pem -RSAPublicKey_out -out pkcs1.pem 2>/dev/null
head -c 300 k2048.pem > cut.pem; printf '\n-----END PUBLIC KEY-----\n' >> cut.pem
expect_refused() {
  local what="$1" key="$2" pattern="$3"
  run_check "$key"
  local rc=$?
  check "$what: refused (exit $rc)" '[ $rc -ne 0 ]'
  check "$what: message '$pattern' in: $(cat out.txt)" 'grep -q "$pattern" out.txt'
}
expect_refused "1024-bit key" "$tmp/k1024.pem" "1024 bits; 2048 to 4096 bits are accepted"
expect_refused "4352-bit key" "$tmp/k4352.pem" "4352 bits; 2048 to 4096 bits are accepted"
expect_refused "EC key" "$tmp/ec.pem" "not an RSA public key"
expect_refused "RSA-PSS key" "$tmp/pss.pem" "not an RSA public key"
expect_refused "private key" "$tmp/k2048-private.pem" "not a PEM public key"
expect_refused "PKCS#1 public key" "$tmp/pkcs1.pem" "not a PEM public key"
expect_refused "cut key" "$tmp/cut.pem" "not a readable public key"
expect_refused "missing file" "$tmp/nothing.pem" "no such file"

[ $fails -eq 0 ] && echo "all signing key checks passed"
exit $fails

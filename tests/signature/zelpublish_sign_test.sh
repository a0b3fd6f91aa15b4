#!/usr/bin/env bash
# zelpublish sign / verify-sig from the command line: signatures as the
# tool expects them (byte for byte what `openssl dgst -sha256 -sign`
# writes), and clear failures (message, exit code 1) for everything the tool
# would refuse.
#   zelpublish_sign_test.sh PATH/TO/zelpublish
set -uo pipefail
pub="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fails=0
check() { if eval "$2"; then :; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }
key() {   # key NAME BITS: NAME-private.pem and NAME-public.pem
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:"$2" -out "$1-private.pem" 2>/dev/null &&
    openssl pkey -in "$1-private.pem" -pubout -out "$1-public.pem"
}
key k 2048
key other 2048
key small 1024
key large 4096
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec-private.pem 2>/dev/null
openssl pkey -in ec-private.pem -pubout -out ec-public.pem
openssl rsa -in k-private.pem -RSAPublicKey_out -out k-pkcs1.pem 2>/dev/null

head -c 30000 /dev/urandom > a.bin
"$pub" pack -o p.zel PROCESSLIST.BIN=a.bin PROCESSLISTRELATED.DB=a.bin > /dev/null
"$pub" sign --key k-private.pem p.zel
check "sign" '[ $? -eq 0 ] && [ "$(stat -c %s p.zel.sig)" = 256 ]'
openssl dgst -sha256 -sign k-private.pem -out expected.sig p.zel
check "same bytes as openssl dgst -sha256 -sign" 'cmp -s expected.sig p.zel.sig'
"$pub" verify-sig --key k-public.pem p.zel > out.txt
check "verify-sig" '[ $? -eq 0 ] && grep -q "^OK" out.txt'
cp p.zel big.zel
"$pub" sign --key large-private.pem big.zel && "$pub" verify-sig --key large-public.pem big.zel > /dev/null
check "4096-bit key" '[ $? -eq 0 ] && [ "$(stat -c %s big.zel.sig)" = 512 ]'

expect_fail() {
  local what="$1" pattern="$2"; shift 2
  "$@" > /dev/null 2> err.txt
  local rc=$?
  check "$what: exit code $rc" '[ $rc -eq 1 ]'
  check "$what: message '$pattern' in: $(cat err.txt)" 'grep -q "$pattern" err.txt'
}
cp p.zel flipped.zel && cp p.zel.sig flipped.zel.sig
printf '\x01' | dd of=flipped.zel bs=1 seek=1000 conv=notrunc 2>/dev/null
expect_fail "one flipped package bit" "does not verify" "$pub" verify-sig --key k-public.pem flipped.zel
expect_fail "another key" "does not verify" "$pub" verify-sig --key other-public.pem p.zel
cp p.zel short.zel && head -c 255 p.zel.sig > short.zel.sig
expect_fail "truncated signature" "has 255 bytes" "$pub" verify-sig --key k-public.pem short.zel
cp p.zel none.zel
expect_fail "no signature file" "cannot open none.zel.sig" "$pub" verify-sig --key k-public.pem none.zel
expect_fail "1024-bit public key" "not one the tool accepts" "$pub" verify-sig --key small-public.pem p.zel
expect_fail "EC public key" "not an RSA key" "$pub" verify-sig --key ec-public.pem p.zel
expect_fail "PKCS#1 public key block" "not a PEM" "$pub" verify-sig --key k-pkcs1.pem p.zel
expect_fail "private key given to verify-sig" "not a PEM" "$pub" verify-sig --key k-private.pem p.zel
cp p.zel s.zel
expect_fail "1024-bit private key" "2048 to 4096" "$pub" sign --key small-private.pem s.zel
expect_fail "EC private key" "not an RSA private key" "$pub" sign --key ec-private.pem s.zel
expect_fail "public key given to sign" "not a PEM private key" "$pub" sign --key k-public.pem s.zel
check "no signature left by a refused sign" '[ ! -e s.zel.sig ]'
"$pub" sign p.zel > /dev/null 2>&1
check "sign without --key: usage" '[ $? -eq 2 ]'
"$pub" verify-sig --key k-public.pem > /dev/null 2>&1
check "verify-sig without a package: usage" '[ $? -eq 2 ]'

[ $fails -eq 0 ] && echo "all zelpublish signature checks passed"
exit $fails

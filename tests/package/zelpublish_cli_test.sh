#!/usr/bin/env bash
# zelpublish from the command line: round trip, the version document, and
# clear failures (message and exit code 1) for bad input.
#   zelpublish_cli_test.sh PATH/TO/zelpublish
set -uo pipefail
pub="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fails=0
check() { if eval "$2"; then :; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }

head -c 50000 /dev/urandom > a.bin
seq 1 20000 > b.db
"$pub" pack -o p.zel PROCESSLIST.BIN=a.bin PROCESSLISTRELATED.DB=b.db
check "pack" '[ $? -eq 0 ] && [ -s p.zel ]'
"$pub" verify p.zel > verify.out
check "verify" '[ $? -eq 0 ] && grep -q "OK: 2 items" verify.out'
"$pub" list p.zel > list.out
check "list" 'grep -qP "^0\t23\t50000\tPROCESSLIST.BIN$" list.out && grep -qP "^1\t\d+\t$(stat -c %s b.db)\tPROCESSLISTRELATED.DB$" list.out'
mkdir out
"$pub" extract p.zel out > /dev/null
check "extract" 'cmp -s a.bin out/PROCESSLIST.BIN && cmp -s b.db out/PROCESSLISTRELATED.DB'
mkdir one
"$pub" extract p.zel one processlistrelated.db > /dev/null
check "extract one by name" '[ "$(ls one)" = PROCESSLISTRELATED.DB ]'

"$pub" doc --version 1234 --file-name def.zel p.zel > doc.xml
md5="$(md5sum p.zel | cut -d" " -f1 | tr a-f A-F)"
check "doc VERSION" 'grep -q "<VERSION>1234</VERSION>" doc.xml'
check "doc SIZE" 'grep -q "<SIZE>$(stat -c %s p.zel)</SIZE>" doc.xml'
check "doc MD5" 'grep -q "<MD5>$md5</MD5>" doc.xml'
check "doc FILENAME" 'grep -q "<FILENAME>def.zel</FILENAME>" doc.xml'
"$pub" doc --lower-case --size 7 -o doc2.xml p.zel
check "doc overrides" 'grep -q "<SIZE>7</SIZE>" doc2.xml && grep -q "<MD5>${md5,,}</MD5>" doc2.xml && grep -q "<FILENAME>p.zel</FILENAME>" doc2.xml'

# Bad input: a clear message on stderr and exit code 1.
expect_fail() {
  local what="$1" pattern="$2"; shift 2
  "$@" > /dev/null 2> err.txt
  local rc=$?
  check "$what: exit code $rc" '[ $rc -eq 1 ]'
  check "$what: message" 'grep -q "$pattern" err.txt'
}
expect_fail "pack of a missing file" "cannot open missing.bin" "$pub" pack -o x.zel X=missing.bin
check "no package left behind" '[ ! -e x.zel ]'
expect_fail "doc of a missing package" "cannot open nope.zel" "$pub" doc nope.zel
printf 'ZELARC' > short.zel
expect_fail "short package" "too short" "$pub" verify short.zel
cp p.zel damaged.zel
printf '\xff' | dd of=damaged.zel bs=1 seek=500 conv=notrunc 2>/dev/null
expect_fail "damaged package" "digest does not match" "$pub" verify damaged.zel
expect_fail "damaged package, list" "digest does not match" "$pub" list damaged.zel
expect_fail "unknown item" "no item named" "$pub" extract p.zel out NOSUCH
"$pub" > /dev/null 2>&1
check "usage exit code" '[ $? -eq 2 ]'

# An item name that would leave the output folder is not written.
printf 'evil' > evil.txt
"$pub" pack -o evil.zel ../escaped=evil.txt ok=evil.txt
mkdir -p safe/inner
expect_fail "unsafe item name" "not a plain file name" "$pub" extract evil.zel safe/inner
check "nothing escaped" '[ ! -e safe/escaped ] && [ -e safe/inner/ok ]'

[ $fails -eq 0 ] && echo "all zelpublish checks passed"
exit $fails

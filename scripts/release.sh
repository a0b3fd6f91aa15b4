#!/usr/bin/env bash
# One command from a clean clone to a signed, verifiable dist/ folder:
#   - builds the shipping preset (win32) in a fresh build folder, and the
#     publisher natively, with the build settings passed through;
#   - signs QLMForceUpdate.exe with Authenticode (scripts/release-sign.sh);
#   - writes RELEASE.txt and SHA256SUMS, then verifies the signature and the
#     sums.
#
# Environment:
#   QLM_CONTENT_HOST          the content host compiled in (build default if unset)
#   QLM_PACKAGE_SIGNING_KEY   PEM public key for package signatures, passed to
#                             the build when set
#   QLM_SIGN_PKCS12           the maker's PKCS#12 file (key and certificate)
#   QLM_SIGN_PASSWORD_FILE    the file holding its password
#   QLM_SIGN_TIMESTAMP_URL    an RFC 3161 time-stamp server (off when unset)
#   QLM_SIGN_CAFILE           extra CA certificates for the final verification
#   QLM_DIST_DIR              output folder (default dist/)
# Without QLM_SIGN_PKCS12 the .exe gets a throwaway test signature.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$(date +%s)

dist="${QLM_DIST_DIR:-$root/dist}"
build="$root/build/release-win32"
native="$root/build/release-native"
logs="$root/build/release-logs"

say() { echo "release: $*"; }
die() { echo "release: ERROR: $*" >&2; exit 1; }

bash scripts/setup.sh || die "machine set-up failed"
for tool in cmake ninja git osslsigncode openssl sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs it)"
done
# Refuse a half-given key before spending time on the build.
if [ -n "${QLM_SIGN_PKCS12:-}" ]; then
  [ -r "$QLM_SIGN_PKCS12" ] || die "QLM_SIGN_PKCS12: cannot read $QLM_SIGN_PKCS12"
  [ -r "${QLM_SIGN_PASSWORD_FILE:-}" ] || die "QLM_SIGN_PASSWORD_FILE must name a readable file"
fi

commit="$(git rev-parse HEAD)"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  commit="$commit (with uncommitted changes: not reproducible from the commit)"
  say "WARNING: the working tree has uncommitted changes"
fi
# Tools that read the time take the commit's.
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
export SOURCE_DATE_EPOCH

settings=(-DQLM_WARNINGS_AS_ERRORS=ON)
[ -n "${QLM_CONTENT_HOST:-}" ] && settings+=("-DQLM_CONTENT_HOST=$QLM_CONTENT_HOST")
if [ -n "${QLM_PACKAGE_SIGNING_KEY:-}" ]; then
  [ -r "$QLM_PACKAGE_SIGNING_KEY" ] || die "QLM_PACKAGE_SIGNING_KEY: cannot read $QLM_PACKAGE_SIGNING_KEY"
  settings+=("-DQLM_PACKAGE_SIGNING_KEY=$(realpath "$QLM_PACKAGE_SIGNING_KEY")")
fi

rm -rf "$build" "$native" "$dist" "$logs"
mkdir -p "$dist" "$logs"

build_one() {
  local name="$1" dir="$2"; shift 2
  local preset_args=("$@")
  say "building $name in $dir"
  if ! { cmake "${preset_args[@]}" -B "$dir" "${settings[@]}" >"$logs/configure-$name.log" 2>&1 \
         && cmake --build "$dir" -j "$(nproc)" --target QLMForceUpdate zelpublish >"$logs/build-$name.log" 2>&1; }; then
    tail -n 40 "$logs/configure-$name.log" "$logs/build-$name.log" >&2
    die "the $name build failed (logs in $logs)"
  fi
}
build_one win32 "$build" --preset win32
# The publisher for the maker's own machine; QLMForceUpdate is not a native
# target, so only zelpublish is built.
say "building native publisher in $native"
if ! { cmake --preset native -B "$native" -DCMAKE_BUILD_TYPE=Release -DQLM_BUILD_TESTS=OFF "${settings[@]}" \
         >"$logs/configure-native.log" 2>&1 \
       && cmake --build "$native" -j "$(nproc)" --target zelpublish >"$logs/build-native.log" 2>&1; }; then
  tail -n 40 "$logs/configure-native.log" "$logs/build-native.log" >&2
  die "the native build failed (logs in $logs)"
fi

# What the build was made with, from the build itself.
cache_value() { sed -n "s/^$1:\([A-Z]*\)=\(.*\)$/\1 \2/p" "$build/CMakeCache.txt" | head -1; }
version="$(sed -n 's/^#define QLM_VERSION_STRING "\(.*\)"$/\1/p' "$build/generated/qlm_version.h")"
[ -n "$version" ] || die "no version in $build/generated/qlm_version.h"
content_host="$(cache_value QLM_CONTENT_HOST | cut -d' ' -f2-)"
# Package signing is compiled in when the project declares the setting (an
# unknown -D stays UNINITIALIZED) and it names a key.
read -r key_type key_path <<<"$(cache_value QLM_PACKAGE_SIGNING_KEY)" || true
if [ -n "${key_type:-}" ] && [ "$key_type" != UNINITIALIZED ] && [ -n "${key_path:-}" ]; then
  [ -r "$key_path" ] || die "the build's QLM_PACKAGE_SIGNING_KEY is not readable: $key_path"
  package_signing="compiled in; key file SHA-256: $(sha256sum <"$key_path" | cut -d' ' -f1)"
elif [ -n "${QLM_PACKAGE_SIGNING_KEY:-}" ]; then
  say "WARNING: this source does not support package signing; QLM_PACKAGE_SIGNING_KEY was ignored"
  package_signing="not compiled in (the source does not support it; the key given was ignored)"
else
  package_signing="not compiled in"
fi

unsigned="$build/src/app/QLMForceUpdate.exe"
say "signing $unsigned"
sign_rc=0
bash scripts/release-sign.sh "$unsigned" "$dist/QLMForceUpdate.exe" "$dist" "$logs/signer.txt" \
  >"$logs/sign.log" 2>&1 || sign_rc=$?
cat "$logs/sign.log" >&2
[ "$sign_rc" -eq 0 ] || die "signing failed"
cp "$build/tools/publisher/zelpublish.exe" "$dist/zelpublish.exe"
cp "$native/tools/publisher/zelpublish" "$dist/zelpublish"

{
  echo "Quillmarsh Force Update Tool $version"
  echo "version: $version"
  echo "commit: $commit"
  echo "content host: $content_host"
  echo "package signing: $package_signing"
  cat "$logs/signer.txt"
  echo "unsigned QLMForceUpdate.exe SHA-256: $(sha256sum <"$unsigned" | cut -d' ' -f1)"
  echo "unsigned QLMForceUpdate.exe size: $(stat -c %s "$unsigned") bytes"
  echo "signed QLMForceUpdate.exe size: $(stat -c %s "$dist/QLMForceUpdate.exe") bytes"
} >"$dist/RELEASE.txt"

(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort \
   | xargs sha256sum -- >SHA256SUMS)

# The end: the signature and the sums, checked as a user would.
verify_args=(-in "$dist/QLMForceUpdate.exe")
if grep -q '^signature: test signature' "$dist/RELEASE.txt"; then
  verify_args+=(-CAfile "$dist/QLMForceUpdate-test-certificate.pem")
elif [ -n "${QLM_SIGN_CAFILE:-}" ]; then
  verify_args+=(-CAfile "$QLM_SIGN_CAFILE")
fi
if ! osslsigncode verify "${verify_args[@]}" >"$logs/verify.log" 2>&1 \
   || ! grep -q '^Signature verification: ok' "$logs/verify.log"; then
  cat "$logs/verify.log" >&2
  die "the signature of $dist/QLMForceUpdate.exe does not verify"
fi
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || die "SHA256SUMS does not check"

say "signature verified; SHA256SUMS checks"
say "dist: $dist"
(cd "$dist" && ls -l)
cat "$dist/RELEASE.txt"
say "done in $(( $(date +%s) - started )) s"

#!/usr/bin/env bash
# The font-cache check on a fontconfig of its own (FONTCONFIG_PATH names its
# configuration: one font folder, one cache folder): unchanged, it passes;
# with a cache file emptied as a failed scan leaves it, or removed, or with
# a font gone, it fails and names what changed.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v fc-cache >/dev/null || { echo "fc-cache is not installed"; exit 1; }
font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
[ -f "$font" ] || { echo "no font to copy (fc-match sans gave '$font')"; exit 1; }

mkdir -p "$work/etc" "$work/fonts" "$work/cache"
cp "$font" "$work/fonts/one.${font##*.}"
cp "$font" "$work/fonts/two.${font##*.}"
cat >"$work/etc/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$work/fonts</dir>
  <cachedir>$work/cache</cachedir>
</fontconfig>
EOF
export FONTCONFIG_PATH=$work/etc
unset FONTCONFIG_FILE
fc-cache "$work/fonts"
cache=$(find "$work/cache" -name '*.cache-*' | head -1)
[ -n "$cache" ] || { echo "fc-cache wrote no cache"; exit 1; }

fail() { echo "font-cache-check-test: $*"; echo "--- the check said:"; cat "$work/out"; exit 1; }
"$check" record "$work/recorded" >"$work/out" || fail "the record failed"
grep -q "recorded 2 fonts" "$work/out" || fail "the record did not count the two fonts"
"$check" compare "$work/recorded" >"$work/out" || fail "an unchanged cache was refused"
# The record is taken after the look: a check that wrote a cache of the
# folder it looks at would have changed what it compares.
"$check" compare "$work/recorded" >"$work/out" || fail "a second look saw a change"

cp "$cache" "$work/kept"
# As fontconfig leaves a folder it could not scan: a cache of no fonts.
head -c 120 "$work/kept" >"$cache"
! "$check" compare "$work/recorded" >"$work/out" 2>&1 || fail "an emptied cache was taken"
grep -q "changed while the cases ran" "$work/out" || fail "the emptied cache was not named as a change"
grep -q "^-  $(basename "$cache") " "$work/out" || fail "the emptied cache file was not named"

rm "$cache"
! "$check" compare "$work/recorded" >"$work/out" 2>&1 || fail "a removed cache was taken"
cp "$work/kept" "$cache"
touch -r "$work/kept" "$cache"
"$check" compare "$work/recorded" >"$work/out" || fail "the cache put back was refused"

rm "$work/fonts/two.${font##*.}"
! "$check" compare "$work/recorded" >"$work/out" 2>&1 || fail "a font gone was taken"
grep -q "^-.*two\.${font##*.}" "$work/out" || fail "the font gone was not named"

! "$check" compare "$work/nothing" >"$work/out" 2>&1 || fail "a compare without a record passed"
echo "font-cache-check-test: passed"

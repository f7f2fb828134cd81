#!/usr/bin/env bash
# A hung case fails alone, by name and within its own time limit, and the
# child it waits on goes with it: the cases of one test program (its cases
# script, as the build writes it) run under CTest with the hang hook set,
# beside a few of their neighbours, in a folder of the check's own.
#   hung-case-check.sh CTEST CASES_SCRIPT HUNG_CASE NEIGHBOURS_REGEX
set -euo pipefail
ctest=$1 cases=$(realpath "$2") hung=$3 neighbours=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'include([==[%s]==])\n' "$cases" >"$work/CTestTestfile.cmake"

fail() { echo "hung-case-check: $*"; echo "--- ctest said:"; cat "$work/out"; exit 1; }

selection="^(${hung//./\\.}|${neighbours})\$"
listed=$("$ctest" --test-dir "$work" -N -R "$selection" | sed -n 's/^ *Test *#[0-9]*: //p')
grep -qxF "$hung" <<<"$listed" || { echo "hung-case-check: $hung is not listed"; exit 1; }
count=$(wc -l <<<"$listed")
[ "$count" -ge 2 ] || { echo "hung-case-check: no neighbours match $neighbours"; exit 1; }

# The limit CTest gives the case under a patience: from its listing in JSON.
limit_at() {
  AMPLIRO_TEST_PATIENCE=$1 "$ctest" --test-dir "$work" -R "^${hung//./\\.}\$" --show-only=json-v1 |
    tr -d ' \n' | grep -o '"name":"TIMEOUT","value":[0-9.]*' | sed 's/.*://' | cut -d. -f1
}
limit=$(limit_at 1)
[ -n "$limit" ] || { echo "hung-case-check: $hung has no time limit"; exit 1; }
# The patience of a run multiplies the limit; a patience that is no whole
# number stops CTest before any case runs.
[ "$(limit_at 3)" = $((3 * limit)) ] ||
  { echo "hung-case-check: a patience of 3 gives $(limit_at 3) s, not 3 times $limit s"; exit 1; }
for wrong in 0 1.5 x; do
  ! AMPLIRO_TEST_PATIENCE=$wrong "$ctest" --test-dir "$work" -N >/dev/null 2>&1 ||
    { echo "hung-case-check: CTest took a patience of \"$wrong\""; exit 1; }
done

# The hung case at its own limit, unmultiplied, for a short check.
status=0
start=$(date +%s)
AMPLIRO_TEST_PATIENCE=1 AMPLIRO_TEST_HANG=$work/child.pid "$ctest" --test-dir "$work" -V -j3 -R "$selection" \
  >"$work/out" 2>&1 || status=$?
seconds=$(($(date +%s) - start))

[ "$status" -ne 0 ] || fail "the run passed"

grep -Eq "Test +#[0-9]+: ${hung//./\\.} \.+\*\*\*Timeout" "$work/out" || fail "$hung did not end by its time limit"
failed=$(sed -n '/The following tests FAILED:/,$p' "$work/out" | grep -E '^[[:space:]]+[0-9]+ - ' || true)
[ "$(wc -l <<<"$failed")" -eq 1 ] && grep -qF " - $hung (Timeout)" <<<"$failed" ||
  fail "not the hung case alone failed: $failed"
grep -q "tests passed, 1 tests failed out of $count\$" "$work/out" || fail "the neighbours did not all pass"
# Its time as CTest took it: within the limit and a little more for the
# kill.
taken=$(grep -E "Test +#[0-9]+: ${hung//./\\.} " "$work/out" | grep -o '[0-9.]* sec' | cut -d. -f1)
[ "$taken" -le $((limit + 5)) ] || fail "$hung took $taken s, its limit is $limit s"
[ -s "$work/child.pid" ] || fail "$hung never started its child"
child=$(cat "$work/child.pid")
for _ in $(seq 50); do
  kill -0 "$child" 2>/dev/null || break
  sleep 0.1
done
! kill -0 "$child" 2>/dev/null || fail "the child $child of $hung outlived it"
echo "$hung: stopped after $taken s by its limit of $limit s (whole run $seconds s); its $((count - 1)) neighbours passed"

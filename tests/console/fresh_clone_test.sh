#!/usr/bin/env bash
# A newcomer's first steps on a clean checkout: the README's two commands, `make run`
# (quiet: the banner is the first thing it shows) and `make test`, then a script run both
# ways, `qult FILE.apl` and `qult < FILE.apl`, with the same transcript.
#   fresh_clone_test.sh SOURCE_DIR
# It builds everything once more, so it runs where CI is set (or QULT_FRESH_CLONE_TEST=1)
# and is skipped (77) elsewhere, inside its own clone, and without git.
set -u
src=$1
if [ -z "${CI:-}" ] && [ -z "${QULT_FRESH_CLONE_TEST:-}" ]; then
  echo "SKIP: a full build of a fresh clone; set QULT_FRESH_CLONE_TEST=1 to run it"; exit 77
fi
[ -z "${QULT_IN_FRESH_CLONE:-}" ] || { echo "SKIP: already inside a fresh clone"; exit 77; }
command -v git >/dev/null && git -C "$src" rev-parse --git-dir >/dev/null 2>&1 ||
  { echo "SKIP: no git checkout at $src"; exit 77; }
export LC_ALL=C.UTF-8 QULT_IN_FRESH_CLONE=1
# As from a shell: not a make run inside this test's own make.
unset QULT MAKEFLAGS MFLAGS MAKELEVEL
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

git clone --quiet "$src" "$work/qult" || { echo "FAIL: cannot clone $src"; exit 1; }
cd "$work/qult"

printf ')OFF\n' | make run >run.out 2>run.err
status=$?
[ "$status" -eq 0 ] && pass || { fail "make run: status $status"; tail -20 run.err; }
first=$(head -1 run.out)
[ "$first" = "THE FREE APL INTERPRETER" ] && pass ||
  { fail "make run: the first line shown is '$first', not the banner"; head -5 run.out; }
grep -q 'error' run.err && fail "make run: errors: $(grep error run.err | head -3)" || pass

make test >test.out 2>&1
status=$?
[ "$status" -eq 0 ] && pass || { fail "make test: status $status"; grep -E 'FAILED|Failed' test.out | head -20; }

printf '%s\n' 'X←2+3×4' 'X' '5|7' "'A|B'" '⍳5' >first.apl
build/qult first.apl </dev/null >by_name.out 2>by_name.err
status=$?
[ "$status" -eq 0 ] && pass || fail "qult first.apl: status $status"
build/qult <first.apl >by_pipe.out 2>by_pipe.err
if cmp -s by_name.out by_pipe.out && grep -qx '14' by_name.out && grep -qx '1 2 3 4 5' by_name.out; then
  pass
else
  fail "the script's transcripts differ, or lack its results"; diff by_name.out by_pipe.out | head
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

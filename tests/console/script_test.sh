#!/usr/bin/env bash
# The program with scripts: standard input a pipe, standard output a file.
#   script_test.sh QULT_ECHO QULT
# QULT_ECHO runs the console test image (keys echoed), QULT the interpreter image.
set -u
echo_bin=$1
qult_bin=$2
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
passed=0

# check NAME EXPECTED-FILE ACTUAL-FILE
check() {
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1"
    diff "$2" "$3" | head -20
  fi
}
# expect_status NAME EXPECTED ACTUAL
expect_status() {
  if [ "$2" -ne "$3" ]; then
    failed=$((failed + 1))
    echo "FAIL: $1: exit status $3, expected $2"
  fi
}

# Script text is taken literally: ASCII as it stands, APL characters as their codes; the
# end of input ends the program with status 0; the transcript has no escape sequences.
printf 'rho ⍴ ρ Ⓐ ⓩ\nA←⍳5\r\n3×4' | "$echo_bin" >out 2>err
expect_status "end of input" 0 $?
printf 'rho ⍴ ⍴ Ⓐ ⓩ\nA←⍳5\n3×4\n' >want
check "literal script" want out
if grep -q $'\x1b' out; then failed=$((failed + 1)); echo "FAIL: escape sequence in transcript"; fi

# Display A: the transcript is the transliteration, and ASCII is read as typed on the APL
# keyboard, so that a transcript reads back.
printf 'A_r3\nA←⍴3\nabc\n' | "$echo_bin" /a >out 2>err
printf 'A_r3\nA_r3\nabc\n' >want
check "display A" want out

# Escape ends the echo image (it halts on key 27); what follows is never read.
printf 'ab\x1bcd\n' | "$echo_bin" >out 2>err
expect_status "halt" 0 $?
printf 'ab\n' >want
check "escape" want out

# Backspace moves the cursor left without erasing; the line is written as it was left.
printf 'abc\bX\n' | "$echo_bin" >out 2>err
printf 'abX\n' >want
check "backspace" want out

# A workspace name is queued as )LOAD NAME and a carriage return; QULT comes first.
printf '' | QULT='/x demo' "$echo_bin" other >out 2>err
printf ')LOAD OTHER\n' >want
check "queued load" want out

# Characters without a code are reported on standard error and skipped.
printf 'a\né\n' | "$echo_bin" >out 2>err
printf 'a\n\n' >want
check "unknown character" want out
printf 'qult: input line 2: no APL character for U+00E9, skipped\n' >want
check "unknown character message" want err

# Arguments that end the program: the message on standard output, status 2; the help
# text ends it with status 0.
"$qult_bin" /Q </dev/null >out 2>err
expect_status "illegal flag" 2 $?
printf 'Illegal flag\n' >want
check "illegal flag" want out
"$qult_bin" /cg3 2ab </dev/null >out 2>err
expect_status "illegal name" 2 $?
printf 'Illegal workspace file name\n' >want
check "illegal name" want out
QULT=/Q "$qult_bin" '?' </dev/null >out 2>err
printf 'Illegal flag\n' >want
check "QULT before arguments" want out
"$qult_bin" /x '?' /Q </dev/null >out 2>err
expect_status "help" 0 $?
if [ "$(wc -l <out)" -ne 20 ] || [ "$(head -1 out)" != "Each argument must be either a workspace file to be loaded, or a '/'" ]; then
  failed=$((failed + 1)); echo "FAIL: help text"; cat out
fi

# The session's screen lines after the banner (its first eight lines).
session() { tail -n +9 "$1"; }

# Script input is taken in order: an Escape acts where it stands, after the lines before
# it have run (here it erases an empty line), and the lines after it run too.
printf '1+1\n2+2\n\x1b\n3+3\n' | "$qult_bin" >out 2>err
session out >got
printf '      1+1\n2\n      2+2\n4\n      \n      \n      3+3\n6\n      \n' >want
check "escape in a script" want got

# The end of the input ends a last line that has no line end; that line runs.
printf '1+1\n2+3' | "$qult_bin" >out 2>err
session out >got
printf '      1+1\n2\n      2+3\n5\n      \n' >want
check "last line without a line end" want got

# A line too long for the reader is refused as a whole, and the next line runs.
{ printf '⍴1'; for i in $(seq 80); do printf ' 1'; done; printf '\n2+2\n'; } | "$qult_bin" >out 2>err
session out >got
long="      ⍴1$(for i in $(seq 35); do printf ' 1'; done) "
printf '%s\nLIMIT ERROR\n%s\n      ∧\n      2+2\n4\n      \n' "$long" "$long" >want
check "long line refused" want got
{ printf '⎕PW←30\nA←'; for i in $(seq 15); do printf '%d ' $i; done; printf '\nA\n⍴A←⍳11\n'; } | "$qult_bin" >out 2>err
session out | tail -n +3 >got
printf 'LIMIT ERROR\n      A←1 2 3 4 5 6 7 8 9 10 1\n      ∧\n      A\nVALUE ERROR\n      A\n      ∧\n      ⍴A←⍳11\n11\n      \n' >want
check "long assignment refused" want got

# Standard output that cannot be written: the first failure is reported and the status
# is not 0. A closed pipe ends the session quietly.
if [ -w /dev/full ]; then
  printf '⍳10\n⍳10\n' | "$qult_bin" >/dev/full 2>err
  status=$?
  if [ "$status" -eq 0 ]; then failed=$((failed + 1)); echo "FAIL: full disk: status 0"; fi
  if ! grep -q '^qult: cannot write the output' err; then failed=$((failed + 1)); echo "FAIL: full disk message"; cat err; fi
fi
{ for i in $(seq 3000); do printf '⍳30\n'; done; } | "$qult_bin" 2>err | head -1 >/dev/null
status=${PIPESTATUS[1]}
expect_status "closed pipe" 0 "$status"
if [ -s err ]; then failed=$((failed + 1)); echo "FAIL: closed pipe message"; cat err; fi

# Overlong and surrogate sequences are not UTF-8; an empty argument names no workspace.
printf "'a\xe0\x80\xafb'\n" | "$qult_bin" "" >out 2>err
printf 'qult: input line 1: text that is not UTF-8 skipped\n' >want
check "overlong sequence" want err
session out >got
printf "      'ab'\nab\n      \n" >want
check "empty argument" want got

# A script named on the command line runs as if it were standard input: the same
# transcript both ways. A script that cannot be read ends the program with status 2.
printf '2+3×4\n5|7\n' >first.apl
printf ')OFF\n' >>first.apl
"$qult_bin" first.apl </dev/null >by_name 2>err
expect_status "script by name" 0 $?
"$qult_bin" <first.apl >by_pipe 2>err
check "script by name and by pipe" by_pipe by_name
grep -qx '2' by_name || { failed=$((failed + 1)); echo "FAIL: 5|7 in a script"; cat by_name; }
"$qult_bin" missing.apl </dev/null >out 2>err
expect_status "missing script" 2 $?
printf 'qult: cannot read the script missing.apl: No such file or directory\n' >want
check "missing script message" want err
[ -s out ] && { failed=$((failed + 1)); echo "FAIL: missing script: the session started"; }

# Exit statuses: 2 for an argument that ends the program or a script that cannot be
# read, 0 for a session ended by )OFF or by the end of its input (a line after )OFF is
# never run).
printf '1+1\n)OFF\n1+2\n' >off.apl
printf '1+1\n' >end.apl
printf '1+1' >no_line_end.apl
while read -r want args; do
  # shellcheck disable=SC2086
  "$qult_bin" $args </dev/null >out 2>err
  expect_status "qult $args" "$want" $?
done <<'TABLE'
2 /q
2 1abc
2 a.apl
0 off.apl
0 end.apl
0 no_line_end.apl
TABLE
"$qult_bin" off.apl >out 2>err
grep -qx '3' out && { failed=$((failed + 1)); echo "FAIL: a line after )OFF ran"; }

# The keystroke log: every character handed out, a separator between runs.
printf 'ab\ncd\n' | "$echo_bin" /s >out 2>err
printf 'x\n' | "$echo_bin" /S >out 2>err
printf '\f\f\f\f\nab\ncd\n\f\f\f\f\nx\n' >want
check "keystroke log" want qult.ses

# Printer output that cannot be written (qult.prn a directory, or on a full disk) is not
# lost silently: once the session is over, standard error says so; the session itself
# runs on as before.
mkdir qult.prn
printf '⎕HC←1\n2+3\n⎕HC←0\n' | "$qult_bin" >out 2>err
expect_status "printer file a directory" 0 $?
grep -qx '5' out || { failed=$((failed + 1)); echo "FAIL: printer file a directory: the session"; cat out; }
printf 'qult: the printer output could not be written to qult.prn: Is a directory\n' >want
check "printer file a directory" want err
rmdir qult.prn
if [ -w /dev/full ]; then
  ln -s /dev/full qult.prn
  printf '⎕HC←1\n2+3\n⎕HC←0\n' | "$qult_bin" >out 2>err
  printf 'qult: the printer output could not be written to qult.prn: No space left on device\n' >want
  check "printer on a full disk" want err
  rm qult.prn
fi

# A script that never ends is stopped by a signal: SIGINT (Ctrl-C) or SIGTERM ends the
# session at its next poll or wait for input; the lines printed before are kept and the
# status is 128 + the signal. The interrupt is reset to its default for the run, as a
# shell's background job starts with it ignored (and then it stays ignored).
if env --default-signal=INT true 2>/dev/null; then
  # wait_for_line FILE LINE PID: polls until FILE has LINE, at most 20 seconds.
  wait_for_line() {
    local i
    for ((i = 0; i < 400; i++)); do
      grep -qx -- "$2" "$1" && return 0
      kill -0 "$3" 2>/dev/null || return 1
      sleep 0.05
    done
    return 1
  }
  # wait_for_end PID: polls until PID has ended, at most 20 seconds; else kills it.
  wait_for_end() {
    local i
    for ((i = 0; i < 400; i++)); do
      kill -0 "$1" 2>/dev/null || return 0
      sleep 0.05
    done
    kill -s KILL "$1"
    return 1
  }
  printf '∇L\n→1\n∇\n1+1\nL\n' >loop.apl
  mkfifo keys
  for run in 'loop INT 130' 'loop TERM 143' 'waiting TERM 143' 'waiting INT 130'; do
    read -r what sig want <<<"$run"
    if [ "$what" = loop ]; then
      env --default-signal=INT "$qult_bin" loop.apl >out 2>err &
      pid=$!
    else
      # Standard input a pipe that stays open: the script waits for its next line.
      env --default-signal=INT "$qult_bin" <keys >out 2>err &
      pid=$!
      exec 3>keys
      printf '1+1\n' >&3
    fi
    if wait_for_line out '2' "$pid"; then
      kill -s "$sig" "$pid"
      if wait_for_end "$pid"; then
        wait "$pid"
        expect_status "$what stopped by SIG$sig" "$want" $?
      else
        failed=$((failed + 1))
        echo "FAIL: $what SIG$sig: not stopped"
      fi
      grep -qx '      1+1' out || { failed=$((failed + 1)); echo "FAIL: $what SIG$sig: lines lost"; cat out; }
    else
      failed=$((failed + 1))
      echo "FAIL: $what SIG$sig: no output"
      kill -s KILL "$pid" 2>/dev/null
      wait "$pid"
    fi
    [ "$what" = loop ] || exec 3>&-
  done
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

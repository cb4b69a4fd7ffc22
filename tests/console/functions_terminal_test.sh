#!/usr/bin/env bash
# Defined functions at a real terminal (tmux): a function that loops forever is stopped
# by one Escape at its next line, F[n] shown and the function left suspended; two
# Escapes stop it too; two Escapes, also in one burst, stop a long primitive with
# INTERRUPT and its line, after all the Escapes before them.
#   functions_terminal_test.sh QULT
# Exits 77 (skipped) when tmux is missing or cannot start a session here.
set -u
qult=$1
. "$(dirname "$0")/tmux_lib.sh"
unset TMUX QULT
need_tmux

work=$(mktemp -d)
tmux_server functions "$work"
failed=0
passed=0

tm new-session -d -x 80 -y 30 -s t -c "$work" "'$qult'; sleep 120" ||
  { echo "SKIP: tmux cannot start a session here"; exit 77; }

# With the APL keyboard on, lower-case letters are the capitals; symbols go as UTF-8.

# expect LABEL ROW...: soon the last rows of the screen that are not empty match ROW...
# (extended regular expressions, each matching a whole row).
expect() {
  local label=$1 want got
  shift
  want=$(printf '%s\n' "$@")
  for _ in $(seq 100); do
    got=$(tm capture-pane -p -t t | sed 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' | tail -n $#)
    paste -d '\n' <(printf '%s\n' "$got") <(printf '%s\n' "$want") |
      awk 'NR % 2 { row = $0; next } { if (row !~ ("^" $0 "$")) bad = 1 } END { exit bad }' &&
      { passed=$((passed + 1)); return 0; }
    sleep 0.1
  done
  failed=$((failed + 1))
  echo "FAIL: $label: expected the screen to end with:"
  printf '%s\n' "$want" | sed 's/^/  > /'
  echo "  seen:"
  tm capture-pane -p -t t | sed 's/^/  | /'
  return 1
}

P="      "
expect "the first prompt" "CLEAR WS" || { echo "qult did not start"; exit 1; }

# An Escape at a prompt erases the line begun there.
typed "1 2 3"
expect "a line begun" "CLEAR WS" "${P}1 2 3"
keys Escape
expect "an Escape at a prompt erases it" "CLEAR WS"
typed "⎕fx 3 5⍴'l    n←n+1→2   '"
keys Enter
expect "the loop defined" "${P}⎕FX 3 5⍴'L    N←N\+1→2   '" "L"
typed "n←0"
keys Enter
typed "l"
keys Enter
sleep 1
keys Escape
expect "one Escape stops the loop at its next line" "${P}L" "L\[[12]\]"
typed ")si"
keys Enter
expect "left suspended" "${P}\)SI" "L\[[12]\]\*"
typed "0<n"
keys Enter
expect "it had run" "${P}0<N" "1"
typed "→1"
keys Enter
sleep 1
keys Escape
sleep 0.6
keys Escape
sleep 0.6
typed ")si"
keys Enter
expect "two Escapes stop it too, resumed by →1" "${P}\)SI" "L\[[12]\]\*"

# After all these Escapes, and after a loop that polled very often, the polls of a
# primitive whose every step is long still see the next Escapes at once: two of them
# stop it with INTERRUPT long before it would end (it runs for many seconds).
typed "a←3000?3000"
keys Enter
typed "b←a⍳0.5+a+a+a"
keys Enter
sleep 1.5
keys Escape
sleep 1.5
keys Escape
expect "two Escapes interrupt a long primitive at once" "${P}B←A⍳0.5\+A\+A\+A" "INTERRUPT" "${P}B←A⍳0.5\+A\+A\+A" " *∧"
typed "⎕nc 'b'"
keys Enter
expect "the assignment did not happen" "${P}⎕NC 'B'" "0"
# Two Escapes that reach qult in one burst are two: attention, then the interrupt.
typed "b←a⍳0.5+a+a+a"
keys Enter
sleep 1.5
typed $'\e\e'
expect "two Escapes in one burst interrupt it" "${P}B←A⍳0.5\+A\+A\+A" "INTERRUPT" "${P}B←A⍳0.5\+A\+A\+A" " *∧"
typed "⎕nc 'b'"
keys Enter
expect "the session goes on" "${P}⎕NC 'B'" "0"
typed ")off"
keys Enter

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Machine code that loops for ever, at a real terminal (tmux): the code is the one word
# ¯277, the bytes EB FE (jmp to itself). One Escape is not enough; a second one stops it
# with INTERRUPT, and the session goes on.
#   endless_loop_terminal_test.sh QULT
# Exits 77 (skipped) when tmux is missing or cannot start a session here.
set -u
qult=$1
. "$(dirname "$0")/../console/tmux_lib.sh"
unset TMUX QULT
need_tmux

work=$(mktemp -d)
tmux_server mc "$work"

tm new-session -d -x 80 -y 30 -s t -c "$work" "'$qult'; echo EXIT=\$?; sleep 120" ||
  { echo "SKIP: tmux cannot start a session here"; exit 77; }

# shows TEXT: soon some row of the pane is exactly TEXT.
shows() {
  for _ in $(seq 300); do
    tm capture-pane -p -t t | sed 's/ *$//' | grep -qxF -- "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: no row shows '$1'"
  tm capture-pane -p -t t | sed 's/^/  | /'
  exit 1
}

shows "CLEAR WS"
# Letters typed unshifted are capitals on the APL keyboard.
tm send-keys -t t -l -- "¯277 ⎕mc ''"
tm send-keys -t t Enter
shows "      ¯277 ⎕MC ''"
# The Escapes go once the loop runs: the program has kept a processor busy for a fifth of
# a second (an Escape seen by the interpreter before the code starts is no Escape for it).
qpid=$(pane_program)
[ -n "$qpid" ] || { echo "FAIL: the program's process was not found"; exit 1; }
ticks() { cpu_ticks "$qpid"; }
t0=$(ticks)
for _ in $(seq 300); do
  [ $(($(ticks) - t0)) -ge $(($(getconf CLK_TCK) / 5)) ] && break
  sleep 0.1
done
tm send-keys -t t Escape
sleep 1
if tm capture-pane -p -t t | grep -q INTERRUPT; then
  echo "FAIL: one Escape stopped the machine code"; tm capture-pane -p -t t | sed "s/^/  | /"
  exit 1
fi
tm send-keys -t t Escape
shows "INTERRUPT"
tm send-keys -t t -l -- "1+1"
tm send-keys -t t Enter
shows "2"
tm send-keys -t t -l -- ")off"
tm send-keys -t t Enter
shows "EXIT=0"
echo "PASS"

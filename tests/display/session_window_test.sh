#!/usr/bin/env bash
# The interpreter in a graphics mode on a (virtual) X server:
#   - a script piped into /c gets the plain transcript on standard output, the same as in
#     the text display, opens no window and ends at the end of its input;
#   - at a terminal (tmux), /c opens its window, which costs next to no processor time
#     while it waits for a key, and closing the window ends the program with status 0.
#   session_window_test.sh QULT X_WINDOW
# Run it on a virtual X server (run_window_test.sh); exits 77 (skipped) without a display
# or without tmux.
set -u
qult=$1
x_window=$2
. "$(dirname "$0")/../console/tmux_lib.sh"
unset QULT TMUX
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit 77; }
work=$(mktemp -d)
tmux_server window "$work"
cd "$work"
failed=0
passed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

# ---- a script in /c ----
printf '1+1\n⍳5\n' >script.apl
timeout 60 "$qult" /c <script.apl >graphics.out 2>graphics.err
status=$?
[ "$status" -eq 0 ] && pass || fail "script in /c: exit status $status (124: it did not end)"
"$qult" <script.apl >text.out 2>/dev/null
if cmp -s text.out graphics.out && grep -qx '1 2 3 4 5' graphics.out; then pass; else
  fail "script in /c: the transcript differs from the text display's"
  diff text.out graphics.out | head -10
fi
[ -s graphics.err ] && fail "script in /c: it said something: $(cat graphics.err)" || pass
"$x_window" close "qult" 2>/dev/null && fail "script in /c: a window is still open" || pass

# ---- /c at a terminal ----
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; echo "$passed passed, $failed failed"; exit 77; }
tm new-session -d -x 80 -y 30 -s t -c "$work" "'$qult' /c; echo \"EXIT=\$?\"; sleep 60" ||
  { echo "SKIP: tmux cannot start a session here"; exit 77; }
if "$x_window" wait "qult"; then pass; else fail "/c at a terminal: no window opened"; fi
qpid=$(pane_program)
if [ -n "$qpid" ]; then
  # Processor time of all the program's threads (clock ticks) over two seconds idle.
  ticks() { cpu_ticks "$qpid"; }
  hz=$(getconf CLK_TCK)
  # First the start-up is done (the banner drawn, the session waiting for a key): a
  # quarter of a second without a tick of its own, within a minute however busy the
  # machine is.
  for _ in $(seq 240); do
    t0=$(ticks)
    sleep 0.25
    [ "$(ticks)" -eq "$t0" ] && break
  done
  t0=$(ticks)
  sleep 2
  t1=$(ticks)
  used=$((t1 - t0))
  # Below 5% of one core: fewer than 2 * hz / 20 ticks.
  if [ "$used" -lt $((hz / 10)) ]; then pass; else
    fail "idle window: $used ticks of $((2 * hz)) in two seconds"; fi
  echo "idle window: $used clock ticks in 2 s (a core gives $((2 * hz)))"
else
  fail "/c at a terminal: the program's process was not found"
fi
# Closing the window ends the session as )OFF does: status 0.
"$x_window" close "qult" || fail "the window could not be asked to close"
for _ in $(seq 300); do
  tm capture-pane -p -t t | grep -qx 'EXIT=[0-9]*' && break
  sleep 0.1
done
got=$(tm capture-pane -p -t t | grep -x 'EXIT=[0-9]*')
[ "$got" = "EXIT=0" ] && pass ||
  { fail "closing the window: '${got:-no exit}', expected EXIT=0"; tm capture-pane -p -t t | sed 's/^/  | /'; }
# The terminal is given back with its cursor shown and its own title.
state=$(tm display-message -p -t t '#{cursor_flag} #{pane_title}')
case "$state" in
  "1 qult:"*) fail "the terminal's title is still qult's: $state" ;;
  "1 "*) pass ;;
  *) fail "the terminal's cursor is hidden after the end: $state" ;;
esac

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

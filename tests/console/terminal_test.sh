#!/usr/bin/env bash
# The program in a real terminal: tmux runs the console test image (keys echoed) and the
# screen is read back. Checks the APL glyphs typed both ways (the APL keyboard and UTF-8),
# a cursor key editing a line, pasted text taken literally, Alt+digit, scrolling into the
# terminal's history, and the terminal restored at the end.
#   terminal_test.sh QULT_ECHO
set -u
echo_bin=$1
. "$(dirname "$0")/tmux_lib.sh"
need_tmux
tmux_server console-test
failed=0
passed=0

# wait_raw: up to 30 seconds until the program has put the terminal into raw mode, so that
# no key is typed while the line discipline would still echo it.
wait_raw() {
  local tty
  tty=$(tm display-message -p -t t '#{pane_tty}')
  for _ in $(seq 300); do
    stty -F "$tty" -a 2>/dev/null | tr ' ' '\n' | grep -qx -- -icanon && return 0
    sleep 0.1
  done
  return 0
}
history() { tm capture-pane -p -S - -t t; }
# wait_for TEXT: up to 30 seconds until the screen shows TEXT
wait_for() {
  for _ in $(seq 300); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
expect() {
  if wait_for "$2"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1: the screen does not show '$2'"
    screen | sed 's/^/  | /'
  fi
}

tm new-session -d -x 100 -y 40 -s t \
  "'$echo_bin'; echo \"EXIT=\$?\"; stty -a | tr ' ' '\\n' | grep -x -e echo -e -echo; sleep 60"
wait_raw

# With the APL keyboard, Shift+R gives rho (the image maps the small letter), and the
# unshifted keys give capitals; an APL character typed as UTF-8 arrives as its code.
tm send-keys -t t R
tm send-keys -t t -l '⍳'
tm send-keys -t t a b c Left Left x
expect "glyphs and editing" "⍴⍳AXC"
tm send-keys -t t Enter

# Pasted text is taken literally: the small r stays a letter.
tm set-buffer -b p 'r⍴⍳'
tm paste-buffer -p -b p -t t
expect "bracketed paste" "r⍴⍳"
tm send-keys -t t Enter

# Alt+4 gives delta, Alt+6 circle-bar.
tm send-keys -t t M-4 M-6
expect "Alt+digit" "∆⊖"
tm send-keys -t t Enter

# Forty-five lines scroll the 25-row screen and the terminal rows above it; what scrolled
# off stays in the terminal's history.
for i in $(seq 45); do tm send-keys -t t "$i" Enter; done
expect "scrolling" "45"
if screen | grep -qx '⍴⍳AXC *'; then
  failed=$((failed + 1)); echo "FAIL: the first line should have scrolled off the screen"
elif history | grep -q '⍴⍳AXC'; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); echo "FAIL: the first line is not in the history"; history | tail -45
fi
# The screen is the bottom 25 rows of the 40-row terminal: line 45 is just above the cursor.
# (The last Enter may still be on its way: look again for up to 30 seconds.)
for _ in $(seq 300); do
  row=$(screen | grep -n -x '45 *' | cut -d: -f1)
  [ "$row" = "39" ] && break
  sleep 0.1
done
if [ "$row" = "39" ]; then passed=$((passed + 1)); else
  failed=$((failed + 1)); echo "FAIL: line 45 is on terminal row $row, expected 39"; fi

# Escape halts the test image: the program ends with status 0 and the terminal is restored.
tm send-keys -t t Escape
expect "exit status" "EXIT=0"
if screen | grep -qx 'echo'; then passed=$((passed + 1)); else
  failed=$((failed + 1)); echo "FAIL: the terminal's echo was not restored"; screen; fi

# SIGTERM ends the program too, and the terminal is restored on that way out as well.
# (A second session keeps the server alive while the first is replaced.)
tm new-session -d -s hold "sleep 60"
tm kill-session -t t
tm new-session -d -x 100 -y 40 -s t \
  "'$echo_bin'; echo \"EXIT=\$?\"; stty -a | tr ' ' '\\n' | grep -x -e echo -e -echo; sleep 60"
wait_raw
pid=$(pane_program)
if [ -n "$pid" ]; then
  kill -TERM "$pid"
  expect "terminated" "EXIT=143"
  if screen | grep -qx 'echo'; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAIL: the terminal's echo was not restored after SIGTERM"; screen; fi
else
  failed=$((failed + 1)); echo "FAIL: the program's process was not found"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

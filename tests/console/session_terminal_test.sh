#!/usr/bin/env bash
# The interpreter at a real terminal: tmux runs qult and the screen is read back after
# every step, the rows up to the cursor and the cursor's column. Covers typing APL with
# the APL keyboard and as UTF-8, the editing keys on a line before Enter, Insert switching
# the APL keyboard off and on, Escape clearing the line, lines limited and folded at ⎕PW,
# a line longer than the screen's width edited across its wrap, ⎕DL cut short by two
# Escapes, and )OFF giving the terminal back as it was.
#   session_terminal_test.sh QULT
# Exits 77 (skipped) when tmux is missing or cannot start a session here.
set -u
qult=$1
. "$(dirname "$0")/tmux_lib.sh"
unset TMUX QULT
need_tmux

work=$(mktemp -d)
tmux_server session "$work"
failed=0
passed=0

# start WIDTH [ROWS]: qult in a new session of WIDTH columns and ROWS rows, 30 if not
# given (the 25-row screen is the bottom of it). When qult ends the pane reports its exit status, whether the
# terminal's settings are those it had before, and one line read in the terminal's own
# mode, shown with its control characters visible.
start() {
  tm kill-session -t t 2>/dev/null
  tm new-session -d -x "$1" -y "${2:-30}" -s t -c "$work" \
    "s=\$(stty -g); '$qult'; echo \"EXIT=\$?\";
     [ \"\$(stty -g)\" = \"\$s\" ] && echo STTY=same || echo STTY=changed;
     IFS= read -r x; printf 'GOT[%s]\n' \"\$x\" | cat -v; sleep 120" ||
    { echo "SKIP: tmux cannot start a session here"; exit 77; }
}

# rep TEXT N: TEXT N times.
rep() { local s="" i; for ((i = 0; i < $2; i++)); do s+=$1; done; printf '%s' "$s"; }

# grab N: the N rows that end BELOW rows under the cursor's row, trailing blanks cut, in
# $got; the cursor as column,row in $cursor.
grab() {
  tm capture-pane -p -t t | sed 's/ *$//' >"$work/screen"
  cursor=$(tm display-message -p -t t '#{cursor_x},#{cursor_y}')
  local y=$((${cursor#*,} + 1 + ${BELOW:-0}))
  local from=$((y - $1 + 1))
  [ "$from" -ge 1 ] || from=1
  got=$(sed -n "${from},${y}p" "$work/screen")
}

# Checks wait up to 30 s, only 1 s once one has failed, so that a broken run ends soon.
tries() { [ "$failed" -eq 0 ] && echo 300 || echo 10; }

# expect LABEL COL ROW...: soon the rows ending at the cursor's row (or BELOW rows under
# it) are ROW... and the cursor is in column COL.
expect() {
  local label=$1 col=$2 want
  shift 2
  want=$(printf '%s\n' "$@")
  for _ in $(seq "$(tries)"); do
    grab $#
    [ "${cursor%,*}" = "$col" ] && [ "$got" = "$want" ] && { passed=$((passed + 1)); return 0; }
    sleep 0.1
  done
  failed=$((failed + 1))
  echo "FAIL: $label: expected the cursor in column $col after these rows:"
  printf '%s\n' "$want" | sed 's/^/  > /; s/$/|/'
  echo "  seen: cursor at $cursor (column,row) on this screen:"
  sed 's/^/  | /; s/$/|/' "$work/screen"
  return 1
}

# expect_line LABEL TEXT: soon some row of the pane is exactly TEXT.
expect_line() {
  for _ in $(seq "$(tries)"); do
    tm capture-pane -p -t t | sed 's/ *$//' | grep -qxF -- "$2" && { passed=$((passed + 1)); return 0; }
    sleep 0.1
  done
  failed=$((failed + 1))
  echo "FAIL: $1: no row shows '$2'"
  tm capture-pane -p -t t | sed 's/^/  | /'
  return 1
}

P="      "  # the prompt

# ---- an 80-column terminal ----
start 80
expect "the first prompt" 6 "CLEAR WS" "" || { echo "qult did not start; $passed passed, $failed failed"; exit 1; }

# The APL keyboard: unshifted letters are capitals, shifted ones the APL symbols.
typed "2+3X4"
expect "APL keys" 11 "${P}2+3×4"
keys Enter
expect "the line runs" 6 "${P}2+3×4" "14" ""

# The same symbols typed both ways in one line, and UTF-8 numbers with the high minus.
typed "'RIX"
typed "⍴⍳×'"
keys Enter
expect "APL keys and UTF-8 mixed" 6 "${P}'⍴⍳×⍴⍳×'" "⍴⍳×⍴⍳×" ""
typed "¯3×2"
keys Enter
expect "UTF-8 typed" 6 "${P}¯3×2" "¯6" ""

# Left, Right, Home, End, Backspace and Delete before Enter. Ctrl-C, Up, F5, Page Up and
# Alt+8 are no editing keys and change nothing.
typed "1+4"
keys C-c Up F5 PPage M-8 Left Left
expect "Left" 7 "${P}1+4"
typed "0"
expect "insert in the middle" 8 "${P}10+4"
keys Right DC
expect "Delete under the cursor" 9 "${P}10+"
typed "56"
keys Left BSpace
expect "Backspace in the middle" 9 "${P}10+6"
keys Home Left
expect "Home goes to the prompt's start, Left stops there" 0 "${P}10+6"
keys DC DC DC DC DC DC BSpace
expect "Delete takes the prompt, Backspace at the start does nothing" 0 "10+6"
keys End Right DC
expect "End; Right and Delete at the end do nothing" 4 "10+6"
typed "X2"
keys Left Left Left
expect "typed at the end" 3 "10+6×2"
keys Enter
expect "Enter takes the whole edited line" 6 "10+6×2" "22" ""

# Ctrl-Right cuts the end, Ctrl-Left the start with the prompt; Tab and Shift-Tab.
typed "99+1+2"
keys Left Left C-Right
expect "Ctrl-Right" 10 "${P}99+1"
keys Home Tab
expect "Tab to column 8" 8 "${P}99+1"
keys C-Left
expect "Ctrl-Left" 0 "+1"
typed "7"
keys End Tab
expect "Tab stops at the end" 3 "7+1"
keys BTab
typed "2"
expect "Shift-Tab back to column 0" 1 "27+1"
keys Enter
expect "the line after the Ctrl keys" 6 "27+1" "28" ""

# Insert: the APL keyboard off (letters as typed) and on again. The apostrophe after
# Insert shows that the switch has been made before the letters are sent.
typed "'Rr'"
keys Enter
expect "APL keyboard on" 6 "${P}'⍴R'" "⍴R" ""
# title WANT: the terminal's title says whether the APL keyboard is on.
title() {
  local got
  got=$(tm display-message -p -t t '#{pane_title}')
  if [ "$got" = "$1" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAIL: the terminal's title is '$got', expected '$1'"; fi
}
title "qult: APL keyboard"
keys IC
typed "'"
expect "Insert" 7 "${P}'"
title "qult: APL keyboard off"
typed "Rr'"
keys Enter
expect "APL keyboard off" 6 "${P}'Rr'" "Rr" ""
keys IC
typed "'"
expect "Insert again" 7 "${P}'"
title "qult: APL keyboard"
typed "Rr'"
keys Enter
expect "APL keyboard on again" 6 "${P}'⍴R'" "⍴R" ""

# Escape erases the line being typed, prompt and all; the next line starts afresh.
typed "1+1"
keys Left
expect "before Escape" 8 "${P}1+1"
keys Escape
expect "Escape erases the line" 6 "⍴R" "" ""
typed "3+3"
keys Enter
expect "the line after Escape" 6 "⍴R" "" "${P}3+3" "6" ""

# An input line holds at most ⎕PW (79) characters: of 40 "1 " only 37 ones get in.
ones=$(rep "1 " 36)1
typed "$(rep "1 " 40)"
expect "input stops at the print width" 79 "${P}${ones}"
keys Enter
expect "the full line runs" 6 "${P}${ones}" "${ones}" ""

# Output longer than ⎕PW folds between numbers onto lines indented by six blanks.
typed "10000X$(rep " 1" 30)"
keys Enter
expect "output folded at the print width" 6 "${P}10000×$(rep " 1" 30)" \
  "$(rep "10000 " 12)10000" "${P}$(rep "10000 " 11)10000" "${P}$(rep "10000 " 4)10000" ""

# With ⎕PW 30: the two examples of folding, and a typed line cut at 30 characters.
typed "v_1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25"
keys Enter
typed "t_'abcdefghijklmnopqrstuvwxyz0123456789abcd'"
keys Enter
typed "#pw_30"
keys Enter
expect "⎕PW set" 6 "${P}T←'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD'" "${P}⎕PW←30" ""
typed "v"
keys Enter
expect "numbers folded at 30" 6 "${P}V" "1 2 3 4 5 6 7 8 9 10 11 12 13" \
  "${P}14 15 16 17 18 19 20 21" "${P}22 23 24 25" ""
typed "t"
keys Enter
expect "text folded at 30" 6 "${P}T" "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123" "${P}456789ABCD" ""
typed "'abcdefghijklmnopqrstuvwxyz'"
expect "input stops at 30" 30 "${P}'ABCDEFGHIJKLMNOPQRSTUVW"
keys Escape
expect "Escape after the cut line" 6 "${P}456789ABCD" "" ""
typed "#pw_79"
keys Enter
expect "⎕PW back to 79" 6 "" "${P}⎕PW←79" ""

# ⎕DL waits on the keyboard: a second Escape ends a ten-second delay at once with
# INTERRUPT, and the session goes on.
typed "⎕DL 10"
keys Enter
sleep 0.3
keys Escape
sleep 0.1
keys Escape
expect_line "two Escapes end ⎕DL 10" "INTERRUPT"
typed "2+2"
keys Enter
expect_line "the line after the interrupted delay" "4"

# )OFF: qult ends with status 0 and the terminal is as it was: its settings, a visible
# cursor, no bracketed paste (the pasted line arrives without markers), echo and line
# editing of the terminal's own (the line shows as typed and is read at Enter).
typed ")off"
keys Enter
expect_line ")OFF ends qult" "EXIT=0"
expect_line "terminal settings restored" "STTY=same"
flag=$(tm display-message -p -t t '#{cursor_flag}')
if [ "$flag" = 1 ]; then passed=$((passed + 1)); else
  failed=$((failed + 1)); echo "FAIL: the cursor is hidden after )OFF"; fi
tm set-buffer -b p "hello"
tm paste-buffer -p -b p -t t
keys Enter
expect_line "a line read after )OFF" "GOT[hello]"
expect_line "the terminal echoes again" "hello"

# ---- a 50-column terminal: lines wrap at the screen's edge ----
# wrap TEXT: TEXT as the rows of a 50-column screen, trailing blanks cut.
wrap() {
  local s=$1
  while [ ${#s} -gt 50 ]; do printf '%s\n' "${s:0:50}" | sed 's/ *$//'; s=${s:50}; done
  printf '%s\n' "$s" | sed 's/ *$//'
}
start 50
expect "the first prompt, 50 columns" 6 "CLEAR WS" ""
# The line is typed on the screen's last row, so that its wrap scrolls the screen.
keys $(rep "Enter " 20)
line="${P}10000×$(rep " 1" 30)"
typed "10000X$(rep " 1" 30)"
mapfile -t r < <(wrap "$line")
expect "a line wider than the screen" 22 "${r[@]}"
keys Home
BELOW=1 expect "Home on the row above" 0 "${r[@]}"
keys Right Right Right Right Right Right
typed "2"
line="${P}210000×$(rep " 1" 30)"
mapfile -t r < <(wrap "$line")
BELOW=1 expect "inserted near the start, the wrapped tail redrawn" 7 "${r[@]}"
keys End BSpace BSpace
line=${line:0:71}
mapfile -t r < <(wrap "$line")
expect "End and Backspace on the second row" 21 "${r[@]}"
keys $(rep "Left " 22)
BELOW=1 expect "Left back over the wrap" 49 "${r[@]}"
typed " "
line="${line:0:49} ${line:49}"
mapfile -t r < <(wrap "$line")
expect "inserted at the screen's last column" 0 "${r[@]}"
keys Enter
mapfile -t out < <(wrap "$(rep "210000 " 10)210000"; wrap "${P}$(rep "210000 " 9)210000";
                   wrap "${P}$(rep "210000 " 7)210000")
mapfile -t r < <(wrap "$line")
expect "the wrapped line runs, its result folded at ⎕PW and wrapped" 6 "${r[@]}" "${out[@]}" ""
typed "$(rep "2+" 30)1"
keys Escape
expect "Escape erases both rows of a wrapped line" 6 "${out[-1]}" "" ""
typed "1+1"
keys Enter
expect "the line after Escape, 50 columns" 6 "${out[-1]}" "" "${P}1+1" "2" ""

# ---- terminals of fewer rows than the screen ----
# Every row the session writes reaches the terminal's scrollback, in order: the banner,
# and thirty lines that scroll the screen as well as the terminal.
for size in 80x24 60x15; do
  start "${size%x*}" "${size#*x}"
  expect "the first prompt, $size" 6 "CLEAR WS" "" || continue
  want="$work/want" seen="$work/seen"
  printf '%s\n' "THE FREE APL INTERPRETER" "QULT: VERSION 1.1" "SUPPLIED BY:" \
    "THE QULT PROJECT" "FREE APL FOR LINUX" "NO WARRANTIES" "" "CLEAR WS" >"$want"
  for i in $(seq 30); do
    typed "$i+0"
    keys Enter
    printf '%s\n' "${P}$i+0" "$i" >>"$want"
  done
  expect "the last line, $size" 6 "30" ""
  tm capture-pane -p -S - -t t | sed 's/ *$//' | sed '/^$/{N;/^\n$/D}' >"$seen"
  # The history from the banner's first line on, up to the prompt that waits.
  from=$(grep -n -x -m1 "THE FREE APL INTERPRETER" "$seen" | cut -d: -f1)
  if [ -n "$from" ] && tail -n "+$from" "$seen" | head -n "$(wc -l <"$want")" | cmp -s - "$want"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $size: the scrollback does not hold every line in order:"
    diff "$want" <(tail -n "+${from:-1}" "$seen") | head -20
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

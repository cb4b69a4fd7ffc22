# Shared set-up for the tests that drive a program in a real terminal (tmux), sourced by
# each of them:  . "$(dirname "$0")/tmux_lib.sh"   (or ../console/tmux_lib.sh).
# Each test has a tmux server of its own on a private socket; the session is called t.

export LC_ALL=C.UTF-8 LANG=C.UTF-8

# need_tmux: skip the test (status 77) when tmux is not installed.
need_tmux() {
  command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
}

# tmux_server NAME [WORK]: the socket for this test's server, and the exit trap that ends
# the server and removes its socket (tmux leaves the file behind) and the directory WORK.
tmux_server() {
  sock="qult-$1-$$-$RANDOM"
  tmux_work=${2:-}
  trap 'tm kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
        [ -z "$tmux_work" ] || rm -rf "$tmux_work"' EXIT
}

tm() { tmux -L "$sock" -f /dev/null "$@"; }
keys() { tm send-keys -t t "$@"; }         # key names: Left, Home, BSpace, IC, Escape ...
typed() { tm send-keys -t t -l -- "$1"; }  # text as typed, character by character
screen() { tm capture-pane -p -t t; }

# pane_program: the pid of the program the pane's shell runs (empty if none is found).
pane_program() {
  local shell d pid=
  shell=$(tm list-panes -t t -F '#{pane_pid}')
  for d in /proc/[0-9]*; do
    [ "$(cut -d' ' -f4 "$d/stat" 2>/dev/null)" = "$shell" ] && pid=${d#/proc/}
  done
  echo "$pid"
}

# cpu_ticks PID: the processor time of all the process's threads, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

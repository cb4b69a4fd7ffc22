#!/bin/sh
# Run a window test on a virtual X server: run_window_test.sh TEST_BINARY HAVE_SDL2 [ARG...]
# Exits 77 (skipped) when the build has no SDL2 or Xvfb is not installed.
# The server picks a free display number itself and reports it on a descriptor, so that
# runs started at the same time (here or by other test runs on the machine) never share
# a server or fight over one.
test_binary=$1
have_sdl=$2
shift 2
if [ "$have_sdl" != "ON" ]; then
  echo "skipped: this build has no SDL2"
  exit 77
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "skipped: Xvfb is not installed"
  exit 77
fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
# The number is written once the server accepts clients; a loaded machine gets a minute.
i=0
while [ ! -s "$dir/display" ] && kill -0 "$server" 2>/dev/null && [ "$i" -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
number=$(cat "$dir/display")
if [ -z "$number" ]; then
  echo "FAIL: the virtual X server did not start:"
  cat "$dir/server.log"
  exit 1
fi
DISPLAY=":$number" "$test_binary" "$@"

#!/bin/sh
# Run a window test on a virtual X server: run_window_test.sh TEST_BINARY HAVE_SDL2 [ARG...]
# Exits 77 (skipped) when the build has no SDL2 or xvfb-run is not installed.
test_binary=$1
have_sdl=$2
shift 2
if [ "$have_sdl" != "ON" ]; then
  echo "skipped: this build has no SDL2"
  exit 77
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$test_binary" "$@"

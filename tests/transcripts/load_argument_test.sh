#!/bin/bash
# A workspace named on the command line is loaded: `qult demo` after DEMO.qlw was saved,
# its latent expression run; a name without a file reports NOT FOUND and goes on.
set -u
qult=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
printf "A←42\n⎕LX←'B←A+1'\n)WSID DEMO\n)SAVE\n" | "$qult" > /dev/null || exit 1
[ -f DEMO.qlw ] || { echo "DEMO.qlw was not saved"; exit 1; }
out=$(printf 'A,B\n' | "$qult" demo)
echo "$out" | grep -qx '      )LOAD DEMO' || { echo "no )LOAD queued:"; echo "$out"; exit 1; }
echo "$out" | grep -qx '42 43' || { echo "the workspace did not come back:"; echo "$out"; exit 1; }
out=$(printf '1+1\n' | "$qult" nope)
echo "$out" | grep -qx 'NOT FOUND' || { echo "no NOT FOUND:"; echo "$out"; exit 1; }
echo "$out" | grep -qx '2' || { echo "the session did not go on:"; echo "$out"; exit 1; }
exit 0

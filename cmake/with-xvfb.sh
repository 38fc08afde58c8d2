#!/usr/bin/env bash
# Runs a program with an X server of its own: starts Xvfb on a display number the server picks
# itself (-displayfd, so parallel runs never collide), exports DISPLAY, runs the program and stops
# the server. Listing a test program's tests needs no server.
# usage: with-xvfb.sh PROGRAM [ARGUMENTS...]
set -u
for argument in "$@"; do
    if [ "$argument" = "--gtest_list_tests" ]; then
        exec "$@"
    fi
done
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "with-xvfb.sh: Xvfb is not installed (Debian package xvfb)" >&2
    exit 1
fi
folder=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-xvfb.XXXXXX")
mkfifo "$folder/display"
# Opened for reading and writing, so that neither side blocks on opening the pipe.
exec 4<>"$folder/display"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -noreset >"$folder/log" 2>&1 &
server=$!
stop() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$folder"
}
trap stop EXIT
# The server writes its display number once it accepts connections.
if ! read -r -t 30 -u 4 number; then
    echo "with-xvfb.sh: Xvfb did not start within 30 s:" >&2
    cat "$folder/log" >&2
    exit 1
fi
exec 4>&-
export DISPLAY=":$number"
"$@"

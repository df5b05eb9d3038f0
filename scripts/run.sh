#!/usr/bin/env bash
# Builds the optimised program without sanitizers (only what changed) and runs it from its build folder on the
# sample data.yfs the build writes there. Arguments go to the program; its exit code is the script's.
#
# When the login server named in Settings/Zentrix.ini is the local demo's (127.0.0.1 or localhost on the demo's
# port) and nothing answers there, the demo service is built and started beside the client (its lines go to
# Logs/demo.txt) and stopped when the client exits. --no-demo runs the client alone; a remote server or another
# port is never shadowed.
set -euo pipefail
cd "$(dirname "$0")/.."

demo_port=24650 # tools/demo_port.h
use_demo=1
args=()
for a in "$@"; do
    if [ "$a" = "--no-demo" ]; then use_demo=0; else args+=("$a"); fi
done

bash scripts/install-deps.sh >/dev/null
[ -f build/run/CMakeCache.txt ] || cmake --preset run >/dev/null
cmake --build --preset run --target zentrix
cd build/run/app

# A value of the settings file's [LOGIN] section (keys and the section name without regard to case).
login_value() {
    awk -F= -v key="$1" '
        /^[ \t]*\[/ { section = toupper($0); gsub(/[ \t\r]/, "", section); next }
        section == "[LOGIN]" {
            k = toupper($1); gsub(/[ \t]/, "", k)
            if (k == key) { v = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t\r]+$/, "", v); print v; exit }
        }' Settings/Zentrix.ini 2>/dev/null || true
}

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

demo_pid=""
client_pid=""
stop_all() {
    [ -n "$client_pid" ] && kill -TERM "$client_pid" 2>/dev/null || true
}
cleanup() {
    if [ -n "$demo_pid" ]; then
        kill -TERM "$demo_pid" 2>/dev/null || true
        wait "$demo_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap stop_all INT TERM

server=$(login_value SERVER)
port=$(login_value PORT)
if [ "$use_demo" = 1 ] && { [ "$server" = "127.0.0.1" ] || [ "$server" = "localhost" ]; } &&
    [ "$port" = "$demo_port" ] && ! answers "$port"; then
    (cd ../../.. && cmake --build --preset run --target scripted_server >/dev/null)
    mkdir -p Logs
    ../tools/scripted_server/scripted_server --demo >Logs/demo.txt 2>&1 &
    demo_pid=$!
    # The demo prints its ports once it listens; give up after ten seconds.
    for _ in $(seq 100); do
        grep -q "^demo: login service" Logs/demo.txt 2>/dev/null && break
        kill -0 "$demo_pid" 2>/dev/null || break
        sleep 0.1
    done
    if grep -q "^demo: login service" Logs/demo.txt 2>/dev/null; then
        echo "run.sh: the demo service answers on 127.0.0.1:$port (its lines: build/run/app/Logs/demo.txt)"
    else
        echo "run.sh: the demo service did not start (build/run/app/Logs/demo.txt); running the client alone" >&2
    fi
fi

# The client runs as a child so that a signal to this script reaches it and the demo is stopped after it.
./zentrix "${args[@]+"${args[@]}"}" &
client_pid=$!
while kill -0 "$client_pid" 2>/dev/null; do
    wait "$client_pid" || true
done
status=0
wait "$client_pid" || status=$?
exit "$status"

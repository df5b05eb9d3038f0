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

usage() {
    cat <<'TEXT'
usage: scripts/run.sh [--no-demo] [PROGRAM OPTIONS...]
Builds the optimised client (build/run, only what changed) and runs it in build/run/app on the sample data.yfs the
build writes there; its exit code is the script's. When Settings/Zentrix.ini names the local demo (127.0.0.1 or
localhost on the demo's port) and nothing answers there, the demo service is built and started beside the client
(its lines: build/run/app/Logs/demo.txt) and stopped when the client exits.
  --no-demo      run the client alone
  --help, -h     this text (nothing is built); the program's own options: build/run/app/zentrix --help
Without a desktop: SDL_VIDEODRIVER=offscreen scripts/run.sh (OpenGL on Mesa's software rasteriser), or
ZENTRIX_WINDOW=headless (no window).
TEXT
}

use_demo=1
args=()
for a in "$@"; do
    case "$a" in
        --help | -h) usage; exit 0 ;;
        --no-demo) use_demo=0 ;;
        *) args+=("$a") ;;
    esac
done

bash scripts/install-deps.sh >/dev/null
[ -f build/run/CMakeCache.txt ] || cmake --preset run >/dev/null
cmake --build --preset run --target zentrix
cd build/run/app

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

demo=../../../scripts/demo_beside.sh
if [ "$use_demo" = 1 ] && bash "$demo" wanted; then
    (cd ../../.. && cmake --build --preset run --target scripted_server >/dev/null)
    bash "$demo" start ../tools/scripted_server/scripted_server &
    demo_pid=$!
    if bash "$demo" ready "$demo_pid"; then
        echo "run.sh: the demo service answers on 127.0.0.1:$(bash "$demo" port) (its lines: build/run/app/Logs/demo.txt)"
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

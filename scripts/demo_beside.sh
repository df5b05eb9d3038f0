#!/usr/bin/env bash
# The rule that starts the demo service beside the client, shared by scripts/run.sh and the end-to-end test. Run in
# the client's folder (the one holding Settings/Zentrix.ini; the demo's lines go to its Logs/demo.txt).
#
#   demo_beside.sh wanted                    exit 0 when the settings' login server is the local demo's (127.0.0.1 or
#                                            localhost on the demo's port) and nothing answers there
#   demo_beside.sh start <scripted_server>   becomes the demo on that port (the caller's child is the demo itself)
#   demo_beside.sh port                      prints the demo's port
#   demo_beside.sh ready <pid>               waits up to ten seconds for the demo of that process to listen; exit 0
#                                            once it does
#
# The demo's port is tools/demo_port.h's; ZX_DEMO_PORT names another (the tests take a free one).
set -euo pipefail

demo_port=${ZX_DEMO_PORT:-24650} # tools/demo_port.h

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

case "${1:-}" in
wanted)
    server=$(login_value SERVER)
    port=$(login_value PORT)
    { [ "$server" = "127.0.0.1" ] || [ "$server" = "localhost" ]; } && [ "$port" = "$demo_port" ] && ! answers "$port"
    ;;
port)
    echo "$demo_port"
    ;;
start)
    [ $# -eq 2 ] || { echo "usage: $0 start <scripted_server>" >&2; exit 2; }
    mkdir -p Logs
    exec "$2" --demo --port "$demo_port" >Logs/demo.txt 2>&1
    ;;
ready)
    [ $# -eq 2 ] || { echo "usage: $0 ready <pid>" >&2; exit 2; }
    # The demo prints its ports once it listens.
    for _ in $(seq 100); do
        grep -q "^demo: login service" Logs/demo.txt 2>/dev/null && exit 0
        kill -0 "$2" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "^demo: login service" Logs/demo.txt 2>/dev/null
    ;;
*)
    echo "usage: $0 wanted | port | start <scripted_server> | ready <pid>" >&2
    exit 2
    ;;
esac

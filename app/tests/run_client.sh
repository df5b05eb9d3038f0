#!/bin/sh
# Runs the real client from a fresh folder on the sample data (SDL offscreen, OpenGL on Mesa, OpenAL's null
# output), asks it to close with SIGTERM once its start-up has logged, and checks the exit code and that the
# start-up and the shutdown were logged. Usage: run_client.sh <zentrix> <data.yfs>
set -u
exe=$1
data=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$data" "$dir/data.yfs" || exit 1
mkdir "$dir/Settings"
# A first run logs nothing (LOGLEVEL 0 when missing): this run keeps the default start-up level.
printf '[GAME]\r\nLOGLEVEL=2\r\n' >"$dir/Settings/Zentrix.ini"
cd "$dir" || exit 1
# Its own lock, registry and data folders: another copy running beside it (a parallel test) is not "already
# running", and the user's own settings are neither read nor touched.
mkdir -m 700 run config data
export XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data"
fail() {
    echo "run_client: $1"
    cat out.txt 2>/dev/null | grep -v '^Class ' | tail -40
    echo "---- Logs/debug.txt"
    cat Logs/debug.txt 2>/dev/null
    exit 1
}
SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$exe" >out.txt 2>&1 &
pid=$!
# Up to 60 s for the start-up to reach the Steam step (sanitizer builds on a software rasteriser are slow).
i=0
until grep -q "Steam " Logs/debug.txt 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || fail "the client ended during start-up"
    i=$((i + 1))
    if [ "$i" -gt 1200 ]; then
        kill -KILL "$pid"
        fail "no start-up line in the log"
    fi
    sleep 0.05
done
kill -TERM "$pid"
i=0
while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 1200 ]; then
        kill -KILL "$pid"
        fail "the client did not close on SIGTERM"
    fi
    sleep 0.05
done
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
for line in "Steam 0" "Destroying textures..." "Shuting down AudioMgr..." "Shuting down GUI..." \
    "Shuting down engine..."; do
    grep -qF "$line" Logs/debug.txt || fail "missing log line: $line"
done
echo "run_client: ok"

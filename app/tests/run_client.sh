#!/bin/sh
# Runs the real client from a fresh folder on the sample data (SDL offscreen, OpenGL on Mesa, OpenAL's null
# output), asks it to close with SIGTERM once its start-up has logged, and checks the exit code and that the
# start-up and the shutdown were logged. Usage: run_client.sh <zentrix> <data.yfs>
set -u
name=run_client
. "$(dirname "$0")/client_folder.sh"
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
stop_client
for line in "Steam 0" "Destroying textures..." "Shuting down AudioMgr..." "Shuting down GUI..." \
    "Shuting down engine..."; do
    grep -qF "$line" Logs/debug.txt || fail "missing log line: $line"
done
echo "run_client: ok"

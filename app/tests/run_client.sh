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
wait_for_line "Steam " Logs/debug.txt 60 "the client ended during start-up" "no start-up line in the log"
stop_client
for line in "Steam 0" "Destroying textures..." "Shuting down AudioMgr..." "Shuting down GUI..." \
    "Shuting down engine..."; do
    grep -qF "$line" Logs/debug.txt || fail "missing log line: $line"
done
echo "run_client: ok"

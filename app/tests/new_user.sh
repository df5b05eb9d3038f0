#!/bin/sh
# Plays as a new user would: a fresh folder with the sample data and its world, the debug log on, the demo service
# started as docs/playing.md starts it (one character), a login remembered by the client's own credential store, and the
# client started offscreen. With nothing typed or clicked the remembered login logs in, the one system is entered,
# the one character plays and the world's scene completes; SIGTERM then ends the client with 0, and the demo stops.
# Usage: new_user.sh <zentrix> <data.yfs> <remember_login> <scripted_server>
set -u
name=new_user
. "$(dirname "$0")/client_folder.sh"
remember=$3
server=$4

# The demo service as docs/playing.md starts it, on the first port that is free (its game server takes the next, or
# any free one): tried from a port that differs between parallel runs.
demo=
stop_demo() { [ -n "$demo" ] && kill -TERM "$demo" 2>/dev/null && wait "$demo" 2>/dev/null; demo=; }
trap 'stop_demo; rm -rf "$dir"' EXIT
port=$((20000 + $$ % 20000))
tries=0
while [ -z "$demo" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 20 ] && fail "the demo service found no free port"
    port=$((port + 2))
    "$server" --demo --slots 1 --port "$port" >demo.txt 2>&1 &
    demo=$!
    # Listening (its first line) or gone, within 10 s.
    i=0
    until grep -q "demo: login service" demo.txt; do
        if ! kill -0 "$demo" 2>/dev/null; then
            wait "$demo" 2>/dev/null
            demo=
            break
        fi
        i=$((i + 1))
        [ "$i" -gt 200 ] && fail "the demo service did not start"
        sleep 0.05
    done
done

printf '[GAME]\r\nLOGLEVEL=5\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT=%s\r\n' "$port" >Settings/Zentrix.ini
printf 'whatever\n' | "$remember" visitor || fail "the login could not be remembered"
grep -q "REMEMBERPASSWORD=TRUE" Settings/Zentrix.ini || fail "the settings file does not remember the login"
grep -qi "whatever" Settings/Zentrix.ini && fail "the password stands in the settings file"

SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$exe" >out.txt 2>&1 &
pid=$!
# Up to 90 s for the world's scene (sanitizer builds on a software rasteriser are slow); the client answers the scene
# once its loader is idle, and the demo hears it within the same budget.
wait_for_line "GAMEPACKET_SCENEDONE" Logs/debug.txt 90 "the client ended before the world's scene was done" \
    "the world's scene was not done in time"
wait_for_line "demo: scene done" demo.txt 90 "the client ended before it answered the scene" \
    "the demo did not hear the scene done"
stop_client
kill -0 "$demo" 2>/dev/null || fail "the demo service ended early"
stop_demo
echo "new_user: ok"

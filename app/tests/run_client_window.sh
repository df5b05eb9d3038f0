#!/bin/sh
# Runs the real client in a real window (run under xvfb-run on a 1024 x 768 screen) from a fresh folder on the
# sample data, and checks what a player sees: after its start-up the window shows the login window over its
# background picture, not a black screen. The sample "background" is a blue gradient in a light frame of 4 of its
# 256 texels, stretched over the window, which fills the screen. Then the client is closed with SIGTERM and must exit with 0
# (leak checks on) without an OpenGL error in its log. Usage: run_client_window.sh <zentrix> <data.yfs>
set -u
name=run_client_window
. "$(dirname "$0")/client_folder.sh"
ZX_GL_DEBUG=1 ALSOFT_DRIVERS=null "$exe" >out.txt 2>&1 &
pid=$!
# One pixel of the screen as "red green blue".
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -1
}
# Up to 200 s for the login window to show, checked about every 0.2 s: the background's left frame (x 0-15 at
# mid-height) is light, the middle is blue. The sanitized build on a software rasteriser starts slowly, and beside the
# suite's other programs far more slowly: alone it shows in about 16 s, six side by side on a busy 8-core machine took
# 42-59 s, and a full parallel suite once took more than 90 s.
seen=""
deadline=$(($(date +%s) + 200))
shown=0
while [ "$(date +%s)" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the client ended before the login window showed"
    frame=$(pixel 8 384)
    middle=$(pixel 512 384)
    seen="frame ($frame), middle ($middle)"
    if [ -n "$frame" ] && [ -n "$middle" ]; then
        set -- $frame $middle
        if [ "$1" -ge 200 ] && [ "$2" -ge 200 ] && [ "$3" -ge 200 ] && [ "$6" -ge 80 ] && [ "$6" -ge $(($4 + 30)) ]; then
            shown=1
            break
        fi
    fi
    sleep 0.2
done
[ "$shown" -eq 1 ] || { kill -KILL "$pid"; fail "no login window on screen: $seen"; }
stop_client
# With OpenGL's debug output on, every GL error the run met is in the log.
! grep -q "GL: error" Logs/debug.txt || fail "OpenGL reported errors"
echo "run_client_window: ok"

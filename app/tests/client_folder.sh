# Shared by the tests that run the real client (sourced, with $name set to the test's name): a fresh folder
# holding a copy of the sample data and a first settings file, the client's own lock, registry and data folders,
# and the helpers that report a failure and stop the client. The sourcing script's own arguments are
# <zentrix> <data.yfs>.
exe=$1
data=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$data" "$dir/data.yfs" || exit 1
mkdir "$dir/Settings"
# A first run logs nothing (LOGLEVEL 0 when missing): these runs keep the default start-up level.
printf '[GAME]\r\nLOGLEVEL=2\r\n' >"$dir/Settings/Zentrix.ini"
cd "$dir" || exit 1
# Another copy running beside it (a parallel test) is not "already running", and the user's own settings are
# neither read nor touched.
mkdir -m 700 run config data
export XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data"
# Mesa's llvmpipe starts a render thread per core in every client: beside the suite's other programs on a busy
# machine two per client draw a frame sooner (a value set outside is kept).
export LP_NUM_THREADS="${LP_NUM_THREADS:-2}"

fail() {
    echo "$name: $1"
    tail -40 out.txt 2>/dev/null
    # A peer's output beside the client's (the demo service's, when a test started one).
    [ -f demo.txt ] && { echo "---- demo"; tail -40 demo.txt; }
    echo "---- Logs/debug.txt"
    tail -60 Logs/debug.txt 2>/dev/null
    exit 1
}

# Waits up to $3 seconds for the text $1 in the file $2 while the client ($pid) runs; fails with $4 when the client
# ends first, and with $5 (after killing the client) when the time runs out.
wait_for_line() {
    i=0
    until grep -q "$1" "$2" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || fail "$4"
        i=$((i + 1))
        if [ "$i" -gt $(($3 * 20)) ]; then
            kill -KILL "$pid"
            fail "$5"
        fi
        sleep 0.05
    done
}

# Asks the client ($pid) to close with SIGTERM and fails unless it ends by itself with 0 within 60 s.
stop_client() {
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
}

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them (or lists them); `scripts/fuzz.sh --help` says how.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'TEXT'
usage: scripts/fuzz.sh                   list the targets (nothing is built)
       scripts/fuzz.sh NAME [SECONDS]    build and run NAME for SECONDS (default 60), its corpus in
                                         build/fuzz/corpus/NAME
       scripts/fuzz.sh --all [SECONDS]   build once, then run every target for SECONDS (default 60), as many at once
                                         as the machine has cores (ZX_FUZZ_JOBS=N sets another number), and print one
                                         table: target, inputs, inputs per second, edges reached, findings; exits
                                         with 1 when any target found something (or could not run)
       scripts/fuzz.sh --help            this text
Every run starts from the target's seeds (build/fuzz/seeds/NAME, written by the project's own writers when the fuzz
build is made; a target without seeds starts from an empty corpus and --all names it at the end) and, for the
keyword formats, its dictionary (build/fuzz/dict/NAME.dict); new inputs go to the corpus. The first address, leak or
undefined-behaviour error stops a target; its input is kept in build/fuzz/findings/NAME/ (crash-*, leak-*,
timeout-*, oom-*). With --all each target's output is in build/fuzz/logs/NAME.log. The first build also makes an
instrumented libjpeg-turbo from Debian's source package (cached in build/fuzz/jpeg/; without the source the system's
library is linked, and the run says so). docs/fuzzing.md says more.
TEXT
}

# The targets are the fuzz/*.cpp files of the folders, each an executable named after its file.
list_targets() {
    local source name built
    printf '%-28s %-44s %s\n' target source built
    while IFS= read -r source; do
        name=$(basename "$source" .cpp)
        built=no
        [ -n "$(find build/fuzz -type f -executable -name "$name" 2>/dev/null | head -n 1)" ] && built=yes
        printf '%-28s %-44s %s\n' "$name" "$source" "$built"
    done < <(find . -path ./build -prune -o -path '*/fuzz/*.cpp' -type f -print | sed 's|^\./||' | sort)
}

case "${1:-}" in
    --help | -h) usage; exit 0 ;;
    "") list_targets; exit 0 ;;
esac

bash scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build=build/fuzz
# The sanitizers and coverage of every fuzz-build library (the top CMakeLists.txt passes the same for the project).
fuzz_cflags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"

# libjpeg-turbo with the same instrumentation, so that the fuzzer sees the Motion JPEG frames and JPEG images being
# decoded (the system's library is a black box to it). Built once from Debian's source of the very package the
# normal build links, and kept in build/fuzz/jpeg/ until that package or the flags change. The source comes through
# apt with a private list of the machine's own mirrors turned into source entries: the system's apt setup is left
# alone. Without the source (no network, no such package) the fuzz build links the system's library and says so.
# SIMD is off: those routines are assembly that no instrumentation sees, so their C forms are fuzzed instead.
jpeg_args=()
fuzz_jpeg() {
    local dir=$build/jpeg pkg version stamp
    pkg=$(dpkg-query -S /usr/include/jpeglib.h 2>/dev/null | cut -d: -f1) || return 1
    version=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$pkg") || return 1
    stamp="$version $fuzz_cflags"
    if [ "$(cat "$dir/install/stamp" 2>/dev/null)" != "$stamp" ]; then
        echo "fuzz: building $version with the fuzzer's instrumentation (once)" >&2
        rm -rf "$dir" && mkdir -p "$dir/apt/sources" "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" \
            "$dir/src" "$dir/install/include" "$dir/install/lib" || return 1
        local f
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$dir/apt/sources/$(basename "$f")"
        done
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] && sed -n 's/^deb /deb-src /p' "$f" >"$dir/apt/sources/$(basename "$f")"
        done
        local apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$PWD/$dir/apt/sources"
            -o Dir::State::Lists="$PWD/$dir/apt/lists" -o Dir::Cache="$PWD/$dir/apt/cache" -o APT::Sandbox::User=root)
        "${apt[@]}" update >"$dir/apt.log" 2>&1 || return 1
        (cd "$dir/src" && "${apt[@]}" source --only-source "$version") >>"$dir/apt.log" 2>&1 || return 1
        local src
        src=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
        [ -n "$src" ] || return 1
        cmake -S "$src" -B "$dir/build" -G Ninja -DCMAKE_C_COMPILER=clang "${launcher[@]}" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$fuzz_cflags" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
            -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
            >"$dir/build.log" 2>&1 || return 1
        cmake --build "$dir/build" --target jpeg-static >>"$dir/build.log" 2>&1 || return 1
        cp "$src"/jpeglib.h "$src"/jerror.h "$src"/jmorecfg.h "$dir/build/jconfig.h" "$dir/install/include/" &&
            cp "$dir/build/libjpeg.a" "$dir/install/lib/" || return 1
        rm -rf "$dir/apt" "$dir/src" "$dir/build"
        echo "$stamp" >"$dir/install/stamp"
    fi
    jpeg_args=(-DJPEG_INCLUDE_DIR="$PWD/$dir/install/include" -DJPEG_LIBRARY="$PWD/$dir/install/lib/libjpeg.a"
        -DJPEG_LIBRARY_RELEASE="$PWD/$dir/install/lib/libjpeg.a" -UJPEG_LIBRARY_DEBUG)
}
if ! fuzz_jpeg; then
    echo "fuzz: libjpeg-turbo's source could not be had or built (see $build/jpeg/*.log): linking the system's" \
        "libjpeg, whose decoding the fuzzer does not see" >&2
    jpeg_args=(-UJPEG_INCLUDE_DIR -UJPEG_LIBRARY -UJPEG_LIBRARY_RELEASE -UJPEG_LIBRARY_DEBUG)
fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DZX_BUILD_FUZZ=ON -DZX_BUILD_TESTS=OFF "${jpeg_args[@]}" >/dev/null
# A freed block waits in quarantine (for use-after-free reports) until this much memory has been freed after it: the
# default of 256 MB makes the allocator hand out pages not touched for a long time, and filling and faulting them in
# made the allocation-heavy targets (collection, script bindings, dialogs) about twice as slow. 16 MB is still far
# more than one input frees.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16
# Most targets hand their input to the reader as a temporary file: a memory folder keeps the disk out of it (a file
# written and opened per input on a disk folder made some targets thirty times slower).
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The arguments of one target's run: its seeds and dictionary when they exist, its findings folder.
fuzz_args() {
    local name=$1
    mkdir -p "$build/corpus/$name" "$build/findings/$name"
    args=(-artifact_prefix="$build/findings/$name/")
    [ -f "$build/dict/$name.dict" ] && args+=(-dict="$build/dict/$name.dict")
    args+=("$build/corpus/$name")
    [ -d "$build/seeds/$name" ] && args+=("$build/seeds/$name")
    return 0
}

if [ "$1" != "--all" ]; then
    name=$1
    seconds=${2:-60}
    # Only the named target (and its seeds, when they build): work in progress elsewhere does not block it.
    cmake --build build/fuzz --target "$name"
    cmake --build build/fuzz --target fuzz_seeds >/dev/null 2>&1 || echo "fuzz: seeds not made, running without" >&2
    exe=$(find build/fuzz -type f -executable -name "$name" | head -n 1)
    [ -n "$exe" ] || { echo "fuzz: no target named $name" >&2; exit 2; }
    fuzz_args "$name"
    exec "$exe" -max_total_time="$seconds" "${args[@]}"
fi

seconds=${2:-60}
jobs=${ZX_FUZZ_JOBS:-$(nproc)}
cmake --build build/fuzz
mkdir -p "$build/logs"
stamp="$build/logs/.started"
touch "$stamp"
mapfile -t exes < <(find build/fuzz -type f -executable -name '*_fuzz' -printf '%f %p\n' | sort | cut -d' ' -f2)
[ ${#exes[@]} -gt 0 ] || { echo "fuzz: no targets built" >&2; exit 2; }

# One target: quiet (its own output closed; libFuzzer's lines and error reports still reach the log), a hang of 30 s
# on one input counts as a finding; the exit status goes to the end of its log.
run_one() {
    local exe=$1 name
    name=$(basename "$exe")
    fuzz_args "$name"
    local status=0
    "$exe" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -close_fd_mask=3 "${args[@]}" \
        >"$build/logs/$name.log" 2>&1 || status=$?
    echo "exit status: $status" >>"$build/logs/$name.log"
}
export -f run_one fuzz_args
export build seconds
printf '%s\n' "${exes[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

failed=0
printf '%-24s %12s %10s %8s %9s\n' target inputs inputs/s edges findings
for exe in "${exes[@]}"; do
    name=$(basename "$exe")
    log="$build/logs/$name.log"
    inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    edges=$(grep -ao 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    findings=$(find "$build/findings/$name" -type f -newer "$stamp" | wc -l)
    status=$(sed -n 's/^exit status: //p' "$log" | tail -n 1)
    if [ "$findings" -gt 0 ] || [ "${status:-1}" != 0 ]; then
        failed=1
        [ "$findings" -gt 0 ] || findings="failed ($status)"
    fi
    printf '%-24s %12s %10s %8s %9s\n' "$name" "${inputs:--}" "${rate:--}" "${edges:--}" "$findings"
done
# A target without seeds (no maker, or its maker made none this time) ran from an empty corpus: named, not fatal.
unseeded=()
for exe in "${exes[@]}"; do
    name=$(basename "$exe")
    [ -n "$(ls -A "$build/seeds/$name" 2>/dev/null)" ] || unseeded+=("$name")
done
if [ ${#unseeded[@]} -gt 0 ]; then
    echo "fuzz: without seeds (started from an empty corpus): ${unseeded[*]}" >&2
fi
if [ $failed -ne 0 ]; then
    echo "fuzz: findings are in $build/findings/, the runs' output in $build/logs/" >&2
fi
exit $failed

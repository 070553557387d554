#!/bin/sh
# Runs every fuzz target built in BUILD_DIR for SECONDS each, one after another.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS MODELS_DIR [target...]
# Seeds: our own fixtures in tests/fuzz/seeds/, plus the shared model files of the target's format
# when MODELS_DIR exists (small files whole, larger ones cut to their first 4 KB, since the
# fuzzer's inputs stay under 8 KB). New inputs accumulate in BUILD_DIR/corpus/<target>/, crashes
# land in BUILD_DIR/artifacts/.
set -eu

build=$1
seconds=$2
models=$3
shift 3
here=$(cd "$(dirname "$0")/.." && pwd)
targets=${*:-"fuzz_stl_binary fuzz_stl_ascii fuzz_obj fuzz_planes fuzz_parallel_text"}

models_of() {
    case $1 in
    fuzz_stl_binary) echo stl-binary ;;
    fuzz_stl_ascii) echo stl-ascii ;;
    fuzz_obj) echo obj ;;
    fuzz_parallel_text) echo obj stl-ascii ;;
    esac
}

seeds_of() {
    echo "${1#fuzz_}"
}

# The keyword dictionary helps only where keywords drive the scan.
dictionary_of() {
    case $1 in
    fuzz_stl_ascii | fuzz_obj | fuzz_parallel_text) echo "-dict=$here/tests/fuzz/keywords.dict" ;;
    esac
}

mkdir -p "$build/artifacts"
status=0
for target in $targets; do
    binary="$build/tests/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "== $target: not built, skipped"
        continue
    fi
    corpus="$build/corpus/$target"
    seeds="$build/seeds/$target"
    mkdir -p "$corpus" "$seeds"
    [ -d "$here/tests/fuzz/seeds/$(seeds_of "$target")" ] && cp "$here/tests/fuzz/seeds/$(seeds_of "$target")"/* "$seeds/"
    for folder in $(models_of "$target"); do
        [ -d "$models/$folder" ] || continue
        for file in "$models/$folder"/*; do
            [ -f "$file" ] || continue
            if [ "$(wc -c <"$file")" -le 8192 ]; then
                cp "$file" "$seeds/"
            else
                head -c 4096 "$file" >"$seeds/$(basename "$file").head"
            fi
        done
    done
    echo "== $target: $seconds s"
    log="$build/artifacts/$target.log"
    if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        $(dictionary_of "$target") -artifact_prefix="$build/artifacts/$target-" \
        -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1; then
        grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$log" || true
    else
        status=1
        tail -n 60 "$log"
        echo "== $target FAILED (log: $log)"
    fi
done
exit $status

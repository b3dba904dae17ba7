#!/usr/bin/env bash
# Fuzzes the wave reader (fuzz/wave_reader_fuzz.cpp) in its own clang build, build/fuzz, under
# AddressSanitizer + UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh replay            replays the committed corpus, then runs a fixed number of new
#                                     inputs from a fixed seed (deterministic; the test command)
#   scripts/fuzz.sh campaign [SECS]   a longer run (default 600 s) on all cores but one (FUZZ_WORKERS
#                                     sets how many); new inputs go to build/fuzz/campaign-corpus,
#                                     crashes to build/fuzz/crashes
# The seed corpus comes from fuzz/make_corpus.py; re-run it and commit when the generator changes.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-replay}
dir=build/fuzz
corpus=fuzz/corpus/wave_reader
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

cmake --preset fuzz >/dev/null  # the clang build of CMakePresets.json, in build/fuzz
cmake --build --preset fuzz -j "$jobs"
fuzzer="$dir/fuzz/wave_reader_fuzz"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
common=(-max_len=4096 -rss_limit_mb=2048 -timeout=20 -print_final_stats=0)

case "$mode" in
  replay)
    # Every committed input once, then new ones; finds go to a scratch directory, not the corpus.
    # libFuzzer's progress goes to a log; its tail shows when a run fails.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    log="$dir/replay.log"
    run() {
      if ! "$fuzzer" "${common[@]}" -artifact_prefix="$dir/" "$@" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "fuzz replay FAILED (full log: $log)" >&2
        exit 1
      fi
    }
    run -runs=0 "$corpus"
    run -seed=20261220 -runs=20000 "$scratch" "$corpus"
    echo "fuzz replay: $(ls "$corpus" | wc -l) corpus files and 20000 new inputs passed"
    ;;
  campaign)
    secs=${2:-600}
    mkdir -p "$dir/campaign-corpus" "$dir/crashes"
    workers=${FUZZ_WORKERS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
    root=$(pwd)
    # Run from the build directory: the workers write their logs (fuzz-N.log) where they start.
    cd "$dir"
    "$root/$fuzzer" "${common[@]}" -max_total_time="$secs" -jobs="$workers" -workers="$workers" \
      -artifact_prefix="$root/$dir/crashes/" "$root/$dir/campaign-corpus" "$root/$corpus"
    echo "fuzz campaign done: logs in $dir/fuzz-*.log, new inputs in $dir/campaign-corpus"
    ;;
  *)
    echo "usage: $0 replay | campaign [seconds]" >&2
    exit 2
    ;;
esac

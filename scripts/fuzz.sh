#!/usr/bin/env bash
# Fuzzes in its own clang build, build/fuzz, under AddressSanitizer + UndefinedBehaviorSanitizer, one
# of three targets: wave_reader (fuzz/wave_reader_fuzz.cpp, the wave reader), decoder
# (fuzz/decoder_fuzz.cpp, every format the decoder reads, through the memory source) or sound_api
# (fuzz/sound_api_fuzz.cpp, a random driver of the library's public API over the offline output).
#   scripts/fuzz.sh replay [TARGET]           replays the committed corpus, then runs a fixed number
#                                             of new inputs from a fixed seed (deterministic; the test
#                                             command); every target unless one is named
#   scripts/fuzz.sh campaign [SECS] [TARGET]  a longer run (default 600 s, sound_api) on all cores
#                                             but one (FUZZ_WORKERS sets how many), going on after a
#                                             crash; new inputs go to build/fuzz/TARGET-campaign,
#                                             crashes to build/fuzz/TARGET-crashes, the progress to
#                                             build/fuzz/TARGET-campaign.log
# The seed corpora come from fuzz/make_corpus.py (wave_reader), fuzz/make_decoder_corpus.sh (decoder,
# with sox, flac, oggenc, opusenc and lame) and fuzz/make_sound_api_corpus.py (sound_api); re-run
# them and commit when the generators change.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-replay}
dir=build/fuzz
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

# New inputs of each target in a replay: about as many seconds on 2 cores.
declare -A replay_runs=([wave_reader]=20000 [decoder]=10000 [sound_api]=800)

cmake --preset fuzz >/dev/null  # the clang build of CMakePresets.json, in build/fuzz
cmake --build --preset fuzz -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
common=(-max_len=4096 -rss_limit_mb=2048 -timeout=60 -print_final_stats=0)

check_target() {
  case "$1" in
    wave_reader|decoder|sound_api) ;;
    *) echo "unknown target: $1 (wave_reader, decoder or sound_api)" >&2; exit 2 ;;
  esac
}

replay() {
  local target=$1 fuzzer="$dir/fuzz/$1_fuzz" corpus="fuzz/corpus/$1" runs=${replay_runs[$1]}
  # Every committed input once, then new ones; finds go to a scratch directory, not the corpus.
  # libFuzzer's progress goes to a log; its tail shows when a run fails.
  local scratch log="$dir/replay-$target.log"
  scratch=$(mktemp -d)
  run() {
    if ! "$fuzzer" "${common[@]}" -artifact_prefix="$dir/$target-" "$@" >"$log" 2>&1; then
      tail -n 60 "$log" >&2
      rm -rf "$scratch"
      echo "fuzz replay of $target FAILED (full log: $log)" >&2
      exit 1
    fi
  }
  run -runs=0 "$corpus"
  run -seed=20261220 -runs="$runs" "$scratch" "$corpus"
  rm -rf "$scratch"
  echo "fuzz replay of $target: $(ls "$corpus" | wc -l) corpus files and $runs new inputs passed"
}

case "$mode" in
  replay)
    if [ $# -ge 2 ]; then
      check_target "$2"
      replay "$2"
    else
      replay wave_reader
      replay decoder
      replay sound_api
    fi
    ;;
  campaign)
    secs=${2:-600}
    target=${3:-sound_api}
    check_target "$target"
    mkdir -p "$dir/$target-campaign" "$dir/$target-crashes"
    workers=${FUZZ_WORKERS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
    root=$(pwd)
    log="$dir/$target-campaign.log"
    # Forked workers that go on after a crash, each crash kept; the progress goes to the log.
    "$root/$dir/fuzz/${target}_fuzz" "${common[@]}" -max_total_time="$secs" -fork="$workers" -ignore_crashes=1 \
      -artifact_prefix="$root/$dir/$target-crashes/" "$root/$dir/$target-campaign" "$root/fuzz/corpus/$target" \
      >"$log" 2>&1 || { tail -n 30 "$log" >&2; exit 1; }
    grep -E '^#[0-9]+: cov' "$log" | tail -n 1
    echo "fuzz campaign of $target done: log in $log, new inputs in $dir/$target-campaign," \
      "crashes in $dir/$target-crashes ($(ls "$dir/$target-crashes" | wc -l))"
    ;;
  *)
    echo "usage: $0 replay [wave_reader|decoder|sound_api] | campaign [seconds] [wave_reader|decoder|sound_api]" >&2
    exit 2
    ;;
esac

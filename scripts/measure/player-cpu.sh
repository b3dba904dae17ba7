#!/usr/bin/env bash
# CPU that players spend per minute of streamed audio, side by side on the same file and the same
# private audio server (a PulseAudio null sink): bexaro-play, sox's play and paplay, each run
# `RUNS` times in turn. Prints user+system CPU seconds per minute of audio for every run (start-up
# included).
#
#   scripts/measure/player-cpu.sh [SECONDS] [RUNS]     (after a normal build; needs sox and
#   libsox-fmt-pulse, and perf for the finer clock)
# Pin it to two cores of their own for figures of a 2-core machine: taskset -c 12,13 scripts/...
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
runs=${2:-3}
player=${BEXARO_PLAYER:-build/normal/tools/bexaro-play/bexaro-play}
for tool in sox play paplay pactl; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/bexaro-cpu.XXXXXX)
mkdir -m 700 "$dir/run" "$dir/home"
echo "autospawn = no" >"$dir/client.conf"
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home PULSE_SERVER=unix:$dir/run/pa.sock PULSE_CLIENTCONFIG=$dir/client.conf
env -u DISPLAY pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
  --realtime=no --high-priority=no --disable-shm=yes --log-target=stderr \
  -L "module-native-protocol-unix socket=$dir/run/pa.sock auth-anonymous=1" \
  -L "module-null-sink sink_name=cap rate=44100 channels=2" </dev/null 2>"$dir/pa.log" &
pa=$!
trap 'kill $pa 2>/dev/null; wait $pa 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink cap

# Our own music stand-in: a chord that moves, 16-bit stereo at 44100 Hz.
sox -n -r 44100 -c 2 -b 16 "$dir/music.wav" synth "$seconds" sine 220-440 sine 277 sine 330 remix 1-3 1-3 \
  gain -6 2>/dev/null
# bexaro-play resolves files under its own folder: a copy of it beside the file.
cp "$player" "$dir/bexaro-play"

# The command's CPU time (user and system, its children's too), scaled to a minute of audio: perf's
# task clock when perf is there (to the microsecond), else time's (to 10 ms).
cpu_per_minute() {
  if command -v perf >/dev/null; then
    perf stat -x, -e task-clock -o "$dir/time" "$@" >/dev/null 2>"$dir/err.log" || { cat "$dir/err.log" >&2; return 1; }
    awk -F, -v s="$seconds" '$3 == "task-clock" { printf "%.3f", $1 / 1000 * 60 / s }' "$dir/time"
  else
    /usr/bin/time -o "$dir/time" -f "%U %S" "$@" >/dev/null 2>"$dir/err.log" || { cat "$dir/err.log" >&2; return 1; }
    awk -v s="$seconds" '{ printf "%.3f", ($1 + $2) * 60 / s }' "$dir/time"
  fi
}
printf "%-12s %s\n" player "CPU s per minute of audio, each run"
for name in bexaro-play play paplay; do
  line=""
  for _ in $(seq "$runs"); do
    case $name in
      bexaro-play) v=$(cpu_per_minute env SDL_AUDIODRIVER=pulseaudio "$dir/bexaro-play" "$dir/music.wav") ;;
      play) v=$(cpu_per_minute env AUDIODRIVER=pulseaudio play -q "$dir/music.wav") ;;
      paplay) v=$(cpu_per_minute paplay "$dir/music.wav") ;;
    esac
    line="$line $v"
  done
  printf "%-12s%s\n" "$name" "$line"
done

#!/usr/bin/env bash
# audio_server.sh start|stop DIR: a private PulseAudio daemon with one null sink ("cap"), on the unix
# socket DIR/run/pa.sock, for the Windows sound tests under Wine. Clients need
# PULSE_SERVER=unix:DIR/run/pa.sock and PULSE_CLIENTCONFIG=DIR/client.conf.
set -euo pipefail
dir="$2"
client_env() {
  export PULSE_SERVER="unix:$dir/run/pa.sock" PULSE_CLIENTCONFIG="$dir/client.conf"
  export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
}
case "$1" in
  start)
    "$0" stop "$dir" 2>/dev/null || true
    rm -rf "$dir" && mkdir -p "$dir/home" "$dir/run" && chmod 700 "$dir/run"
    echo "autospawn = no" >"$dir/client.conf"
    client_env
    setsid env -u DISPLAY pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
      --realtime=no --high-priority=no --disable-shm=yes --log-target=stderr \
      -L "module-native-protocol-unix socket=$dir/run/pa.sock auth-anonymous=1" \
      -L "module-null-sink sink_name=cap rate=44100 channels=2" </dev/null >"$dir/log.txt" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
      if pactl info >/dev/null 2>&1; then exit 0; fi
      sleep 0.05
    done
    echo "audio_server.sh: PulseAudio did not answer in 5 s" >&2
    cat "$dir/log.txt" >&2
    exit 1
    ;;
  stop)
    [ -f "$dir/pid" ] || exit 0
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/pid"
    ;;
esac

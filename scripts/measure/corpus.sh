#!/usr/bin/env bash
# The 70-file corpus of sound files people have, made again from sox, ffmpeg, flac, oggenc, opusenc
# and lame (half a second of a tone each, no downloaded file), and what bexaro-play makes of it:
# for each file and each player given, `--info`'s exit code and first line, and the exit codes of a
# streamed and a --static play on a private PulseAudio null sink that the script starts and stops.
#   scripts/measure/corpus.sh [PLAYER...]   (default: build/normal/tools/bexaro-play/bexaro-play)
# The corpus goes to build/corpus/, the table to stdout, each player's lines to build/corpus/logs/.
# Not part of the test command: it measures (the closing notes of the decoder show its tables).
set -euo pipefail
cd "$(dirname "$0")/../.."
players=("$@")
[ ${#players[@]} -gt 0 ] || players=(build/normal/tools/bexaro-play/bexaro-play)
dir=$PWD/build/corpus
rm -rf "$dir"
mkdir -p "$dir/files" "$dir/logs"
f=$dir/files
t=$dir/tone.wav
t6=$dir/tone6.wav
sox -q -n -r 44100 -c 2 -b 16 "$t" synth 0.5 sine 440 sine 660 vol 0.5
sox -q -n -r 48000 -c 6 -b 16 "$t6" synth 0.5 sine 300 sine 400 sine 500 sine 60 sine 700 sine 800 vol 0.5
ff() { ffmpeg -v error -y "$@"; }

# Wave files the reader plays as they are (22).
sox -q "$t" -r 22050 -c 1 -b 8 "$f/pcm_u8_mono_22k.wav"
sox -q "$t" -r 8000 -c 1 -b 16 "$f/pcm_s16_mono_8k.wav"
cp "$t" "$f/pcm_s16_stereo_44k_sox.wav"
ff -i "$t" "$f/pcm_s16_stereo_44k_ffmpeg.wav"
ff -i "$t" -ar 48000 "$f/pcm_s16_stereo_48k.wav"
ff -i "$t" -ar 96000 -c:a pcm_s24le "$f/pcm_s24_stereo_96k.wav"
sox -q "$t" -b 24 "$f/pcm_s24_stereo_44k_sox.wav"
ff -i "$t" -c:a pcm_s24le "$f/pcm_s24_stereo_44k_ffmpeg.wav"
ff -i "$t" -c:a pcm_s32le "$f/pcm_s32_stereo_44k.wav"
sox -q "$t" -e floating-point -b 32 "$f/float32_stereo_44k_sox.wav"
ff -i "$t" -c:a pcm_f32le "$f/float32_stereo_44k_ffmpeg.wav"
ff -i "$t6" "$f/extensible_5.1_s16.wav"
ff -i "$t6" -c:a pcm_s24le "$f/extensible_5.1_s24.wav"
ff -i "$t6" -c:a pcm_f32le "$f/extensible_5.1_float.wav"
sox -q "$t6" -c 4 "$f/pcm_quad.wav" remix 1 2 5 6
sox -q "$t6" -c 3 "$f/pcm_3ch.wav" remix 1 2 3
ff -i "$t" -metadata title=corpus "$f/pcm_with_list_chunk.wav"
ff -i "$t" -ac 1 "$f/pcm_mono_44k.wav"
sox -q "$t" -r 11025 -c 1 -b 16 "$f/pcm_s16_mono_11k.wav"
sox -q "$t" -r 32000 "$f/pcm_s16_stereo_32k.wav"
python3 - "$t" "$f/pcm_data_before_fmt.wav" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
chunks, i = [], 12
while i + 8 <= len(b):
    cid, size = b[i:i+4], struct.unpack('<I', b[i+4:i+8])[0]
    chunks.append(b[i:i+8+size+(size & 1)]); i += 8 + size + (size & 1)
chunks.sort(key=lambda c: c[:4] != b'data')
body = b'WAVE' + b''.join(chunks)
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
python3 - "$t" "$f/pcm_cut_short.wav" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(b[: len(b) * 2 // 3])
PY

# Wave files of other codecs, 64-bit float, RF64 and a RIFF size of 0 (16).
sox -q "$t" -e a-law "$f/alaw_sox.wav"
ff -i "$t" -c:a pcm_alaw "$f/alaw_ffmpeg.wav"
sox -q "$t" -e u-law "$f/ulaw_sox.wav"
ff -i "$t" -c:a pcm_mulaw "$f/ulaw_ffmpeg.wav"
sox -q "$t" -e ima-adpcm "$f/ima_adpcm_sox.wav"
ff -i "$t" -c:a adpcm_ima_wav "$f/ima_adpcm_ffmpeg.wav"
sox -q "$t" -e ms-adpcm "$f/ms_adpcm_sox.wav"
ff -i "$t" -c:a adpcm_ms "$f/ms_adpcm_ffmpeg.wav"
sox -q "$t" -r 8000 -c 1 -e gsm-full-rate "$f/gsm610_sox.wav"
sox -q "$t" -r 8000 -c 1 -e gsm-full-rate "$f/gsm610_mono_sox.wav" vol 0.8
ff -i "$t" -c:a libmp3lame -b:a 128k "$f/mp3_in_wav.wav"
sox -q "$t" -e floating-point -b 64 "$f/float64_sox.wav"
ff -i "$t" -c:a pcm_f64le "$f/float64_ffmpeg.wav"
ff -i "$t" -rf64 always "$f/rf64_s16.wav"
ff -i "$t" -rf64 always -c:a pcm_s24le "$f/rf64_s24.wav"
python3 - "$t" "$f/riff_size_0.wav" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[4:8] = b'\0\0\0\0'
open(sys.argv[2], 'wb').write(b)
PY

# FLAC (6).
flac -s -f -o "$f/flac_s16.flac" "$t"
sox -q "$t" -b 24 "$dir/t24.wav" && flac -s -f -o "$f/flac_s24.flac" "$dir/t24.wav"
ff -i "$t" "$f/flac_ffmpeg.flac"
ff -i "$t6" "$f/flac_5.1.flac"
sox -q "$t" -r 22050 -c 1 -b 8 "$dir/t8.wav" && flac -s -f -o "$f/flac_s8_mono.flac" "$dir/t8.wav"
ff -i "$t" -c:a flac -f ogg "$f/flac_in_ogg.oga"

# Ogg Vorbis (5).
oggenc -Q -q 3 -o "$f/vorbis_q3.ogg" "$t"
oggenc -Q -q 9 -o "$f/vorbis_q9.ogg" "$t"
oggenc -Q -o "$f/vorbis_5.1.ogg" "$t6"
ff -i "$t" -ac 1 -c:a libvorbis "$f/vorbis_mono_ffmpeg.ogg"
sox -q "$t" "$f/vorbis_sox.ogg"

# Opus (5).
opusenc --quiet "$t" "$f/opus_stereo.opus"
opusenc --quiet --downmix-mono "$t" "$f/opus_mono.opus"
opusenc --quiet "$t6" "$f/opus_5.1.opus"
ff -i "$t" -c:a libopus -b:a 96k "$f/opus_ffmpeg.opus"
opusenc --quiet --bitrate 6 "$t" "$f/opus_6kbps.opus"

# MP3 (7).
lame --silent -b 128 "$t" "$f/mp3_cbr128.mp3"
lame --silent -V 2 "$t" "$f/mp3_vbr.mp3"
lame --silent -t -b 128 "$t" "$f/mp3_no_length_header.mp3"
lame --silent -m m -b 64 --resample 22.05 "$t" "$f/mp3_mono_22k.mp3"
ff -i "$t" -c:a libmp3lame -b:a 192k "$f/mp3_ffmpeg.mp3"
ff -i "$t" -c:a libmp3lame -b:a 128k -id3v2_version 3 -metadata title=corpus "$f/mp3_id3v2.mp3"
ff -i "$t" -c:a mp2 "$f/mp2_layer2.mp2"

# AIFF, AIFC, CAF, W64, AU (9).
sox -q "$t" "$f/aiff_s16.aiff"
sox -q "$t" -b 24 "$f/aiff_s24.aiff"
ff -i "$t" "$f/aiff_ffmpeg.aiff"
sox -q "$t" -t aifc -e u-law "$f/aifc_ulaw.aifc"
sox -q "$t" -t aifc -e floating-point -b 32 "$f/aifc_float.aifc"
sox -q "$t" "$f/caf_s16.caf"
ff -i "$t" -c:a alac "$f/caf_alac.caf"
sox -q "$t" "$f/w64_s16.w64"
sox -q "$t" "$f/au_s16.au"

count=$(ls "$f" | wc -l)
echo "corpus: $count files in $f" >&2

# A private PulseAudio daemon with a null sink, as the end-to-end tests start one.
run=$(mktemp -d)
chmod 700 "$run"
mkdir -p "$run/home"
echo "autospawn = no" >"$run/client.conf"
env -u DISPLAY HOME="$run/home" XDG_RUNTIME_DIR="$run" pulseaudio -n --daemonize=no --system=false \
  --exit-idle-time=-1 --use-pid-file=no --realtime=no --high-priority=no --disable-shm=yes \
  --log-target=stderr -L "module-native-protocol-unix socket=$run/pa.sock auth-anonymous=1" \
  -L "module-null-sink sink_name=cap rate=44100 channels=2" </dev/null 2>"$run/pulse.log" &
pulse=$!
trap 'kill "$pulse" 2>/dev/null; wait "$pulse" 2>/dev/null; rm -rf "$run"' EXIT
export PULSE_SERVER=unix:$run/pa.sock PULSE_CLIENTCONFIG=$run/client.conf
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

n=0
for player in "${players[@]}"; do
  n=$((n + 1))
  name=player$n
  printf '\n## %s (%s)\n\n| file | --info | first line | stream | --static | why (the player'"'"'s line) |\n|---|---|---|---|---|---|\n' \
    "$player" "$name"
  plays=0
  for file in "$f"/*; {
    base=$(basename "$file")
    log=$dir/logs/$name-$base
    info=0; "$player" --info "$file" >"$log.info" 2>&1 || info=$?
    stream=0; timeout 20 "$player" --volume -100 "$file" >"$log.stream" 2>&1 || stream=$?
    static=0; timeout 20 "$player" --static --volume -100 "$file" >"$log.static" 2>&1 || static=$?
    first=$(grep -m1 -E '^(encoding|format):' "$log.info" || true)
    why=$(grep -h -m1 'bexaro-play: cannot play' "$log.stream" "$log.static" | sed 's/.*: cannot play [^:]*: //' | head -1 || true)
    [ "$stream" -eq 0 ] && [ "$static" -eq 0 ] && plays=$((plays + 1))
    printf '| %s | %s | %s | %s | %s | %s |\n' "$base" "$info" "$first" "$stream" "$static" "$why"
  }
  printf '\n%s: %d of %d files play streamed and --static\n' "$player" "$plays" "$count"
done

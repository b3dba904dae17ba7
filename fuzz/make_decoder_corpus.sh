#!/usr/bin/env bash
# The decoder fuzz target's seeds: tiny files of every encoding it reads (a fifth of a second of a
# tone at 8 kHz mono, at most 4096 bytes each, the fuzzer's input limit), made with sox, flac,
# oggenc, opusenc and lame, plus a few cut short or with a lying header. Writes fuzz/corpus/decoder/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/decoder
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*

sox -q -n -r 8000 -c 1 -b 16 "$work/tone.wav" synth 0.2 sine 440 vol 0.5
sox -q -n -r 8000 -c 2 -b 16 "$work/tone2.wav" synth 0.1 sine 440 sine 660 vol 0.5
flac -s -f --no-padding --no-seektable -o "$out/tone.flac" "$work/tone.wav"
flac -s -f --no-padding --no-seektable -o "$out/stereo.flac" "$work/tone2.wav"
oggenc -Q -q 0 -o "$out/tone.ogg" "$work/tone.wav"
opusenc --quiet --bitrate 6 "$work/tone.wav" "$out/tone.opus"
lame --silent -b 8 "$work/tone.wav" "$out/tone.mp3"
lame --silent -t -b 8 "$work/tone.wav" "$out/noheader.mp3"
sox -q "$work/tone.wav" "$out/tone.aiff"
sox -q "$work/tone.wav" -e ima-adpcm "$out/ima.wav"
sox -q "$work/tone.wav" -e ms-adpcm "$out/ms.wav"
sox -q "$work/tone.wav" -e gsm-full-rate "$out/gsm.wav"
sox -q "$work/tone.wav" -e a-law "$out/alaw.wav"
sox -q "$work/tone.wav" -e u-law "$out/ulaw.wav"
sox -q -n -r 8000 -c 1 -b 64 -e floating-point "$out/double.wav" synth 0.05 sine 440
sox -q -n -r 8000 -c 1 -b 16 "$out/pcm.w64" synth 0.1 sine 440
ffmpeg -v quiet -y -i "$work/tone.wav" -t 0.1 -rf64 always "$out/rf64.wav"

# Damaged ones: cut in the middle, and a FLAC whose STREAMINFO claims 2^36 - 1 frames.
head -c 1500 "$out/tone.ogg" >"$out/cut.ogg"
head -c 900 "$out/tone.flac" >"$out/cut.flac"
head -c 700 "$out/tone.mp3" >"$out/cut.mp3"
python3 - "$out/tone.flac" "$out/huge.flac" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
# STREAMINFO: "fLaC", the block header (4), then at offset 8: min/max block (4), min/max frame (6),
# then 20 bits of rate, 3 of channels, 5 of bits, 36 of total samples (bytes 21..25 low nibble on).
b[21] |= 0x0F
b[22:26] = b'\xff\xff\xff\xff'
open(sys.argv[2], 'wb').write(b)
PY
for f in "$out"/*; do
  [ "$(stat -c %s "$f")" -le 4096 ] || { echo "make_decoder_corpus: $f is over 4096 bytes" >&2; exit 1; }
done
echo "make_decoder_corpus: $(ls "$out" | wc -l) files in $out"

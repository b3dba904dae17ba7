#!/usr/bin/env python3
"""Writes the seed corpus of the wave reader's fuzz target: small good and bad wave files.

Usage: fuzz/make_corpus.py [DIR]   (default: fuzz/corpus/wave_reader beside this script)
The files are generated, never taken from elsewhere; re-running gives the same bytes.
"""
import os
import struct
import sys


def chunk(cid, body, declared=None, pad=True):
    size = len(body) if declared is None else declared
    out = cid + struct.pack("<I", size) + body
    if len(body) % 2 and pad:
        out += b"\0"
    return out


def riff(body, form=b"WAVE", rid=b"RIFF", declared=None):
    size = 4 + len(body) if declared is None else declared
    return rid + struct.pack("<I", size) + form + body


def fmt_bytes(tag=1, channels=2, rate=44100, bits=16):
    align = channels * ((bits + 7) // 8)
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)


def pattern(n, seed=0):
    return bytes(((i % 251) * 7 + seed) & 0xFF for i in range(n))


def fmt(**kw):
    return chunk(b"fmt ", fmt_bytes(**kw))


def cases():
    pcm = fmt()
    yield "pcm_stereo_16", riff(pcm + chunk(b"data", pattern(64)))
    yield "pcm_mono_8", riff(fmt(channels=1, rate=8000, bits=8) + chunk(b"data", pattern(33)))
    yield "data_before_fmt", riff(chunk(b"data", pattern(20)) + pcm)
    yield "list_and_unknown_first", riff(chunk(b"LIST", b"INFO" + pattern(9)) + chunk(b"junk", pattern(3)) + pcm
                                         + chunk(b"data", pattern(40)))
    yield "pcm_fmt_18", riff(chunk(b"fmt ", fmt_bytes() + b"\0\0") + chunk(b"data", pattern(8)))
    ext = fmt_bytes(tag=0xFFFE) + struct.pack("<H", 22) + pattern(22, 5)
    yield "extensible", riff(chunk(b"fmt ", ext) + chunk(b"data", pattern(48)))
    yield "float_fmt_16_count_after", riff(chunk(b"fmt ", fmt_bytes(tag=3, bits=32)) + chunk(b"\x04\x00zz", pattern(3))
                                           + chunk(b"data", pattern(16)))
    yield "data_empty", riff(pcm + chunk(b"data", b""))
    yield "data_odd_then_tail", riff(pcm + chunk(b"data", pattern(7)) + chunk(b"tail", pattern(4)))
    yield "data_declared_past_end", riff(pcm + chunk(b"data", pattern(30), declared=1000))
    yield "data_declared_4gib", riff(pcm + chunk(b"data", pattern(30), declared=0xFFFFFFFF))
    yield "riff_size_short", riff(pcm + chunk(b"data", pattern(10)), declared=4 + 24)
    yield "riff_size_huge", riff(pcm + chunk(b"data", pattern(10)), declared=0xFFFFFFFF)
    yield "skip_size_huge", riff(chunk(b"junk", pattern(4), declared=0xFFFFFFF0) + pcm + chunk(b"data", pattern(4)))
    yield "fmt_size_huge", riff(chunk(b"fmt ", fmt_bytes(), declared=0xFFFFFFFE) + chunk(b"data", pattern(4)))
    yield "fmt_15", riff(chunk(b"fmt ", fmt_bytes()[:15]) + chunk(b"data", pattern(4)))
    yield "fmt_cut", riff(pcm)[:30]
    yield "extra_count_huge", riff(chunk(b"fmt ", fmt_bytes(tag=2) + struct.pack("<H", 0xFFFF) + pattern(8))
                                   + chunk(b"data", pattern(4)))
    yield "no_fmt", riff(chunk(b"data", pattern(12)))
    yield "no_data", riff(pcm + chunk(b"LIST", b"adtl"))
    yield "not_riff", riff(pcm + chunk(b"data", pattern(4)), rid=b"RIFX")
    yield "not_wave", riff(pcm + chunk(b"data", pattern(4)), form=b"AVI ")
    yield "header_only", riff(b"")
    yield "short_header", b"RIFF\x04\x00"
    yield "empty", b""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "wave_reader")
    os.makedirs(out, exist_ok=True)
    for name, data in cases():
        with open(os.path.join(out, name + ".wav"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed corpus of the public API's fuzz target (fuzz/sound_api_driver.cpp): one input per
scenario, each the device, three wave files and a sequence of steps, in the driver's byte language.

Usage: fuzz/make_sound_api_corpus.py [DIR]   (default: fuzz/corpus/sound_api beside this script)
The inputs are generated; re-running gives the same bytes. Keep the numbers below in step with the
driver's tables and step codes when either changes. Inputs the campaigns found (found-*) are kept in
the same folder and are not written here.
"""
import os
import sys

# Step codes: the driver takes the first byte of a step modulo 40.
NEW_STATIC, LOAD, STATIC_PLAY, STATIC_STOP, STATIC_REWIND = 0, 1, 3, 6, 7
STATIC_SET_VOLUME, STATIC_SET_FREQ_PAN, STATIC_GETTERS, STATIC_STOP_FADE, DELETE_STATIC = 8, 9, 10, 11, 12
NEW_STREAM, CREATE, STREAM_PLAY, STREAM_STOP, PAUSE, FADE_OUT = 13, 14, 16, 19, 20, 21
STREAM_SET_VOLUME, SET_LOOP, DELETE_STREAM = 22, 23, 24
UPDATE, RENDER, UPDATE_AND_RENDER = 25, 28, 32
SOUND_FAULT, FILE_FAULT, LOSE, DEVICE, CLEAR, QUIET = 33, 35, 36, 37, 38, 39
# The music operations take codes of their own, 240 to 247, each followed by a frame's index.
SEEK, PLAY_FROM, LOOP_REGION, POSITION, STATIC_PLAY_FROM, END_CALLBACKS = 240, 242, 244, 245, 246, 247

# Indices into the driver's tables.
SEEK_FRAMES = {0: 0, 1: 1, 100: 2, 4000: 3, 8268: 4, 30000: 5, 100000: 6, "past": 7}
VOL = {0: 0, -100: 1, -600: 2, -2000: 3, -5000: 4, -9600: 5, -10000: 6}
FREQ = {"same": 0, 22050: 3, 44100: 4, 11025: 5, 96000: 6}
PAN = {0: 0, -10000: 2, 10000: 3, 2500: 4}
RAMP = {0.0: 0, 1.0: 2, 6.0: 3, 60.0: 5}
FADE = {0: 0, 1: 2, 2: 3, 30: 4, 180: 5}
FRAMES = {1.0: 0, 0.5: 2, 2.0: 3, 0.0: 4, 7.0: 5}
RENDER_FRAMES = {1: 0, 7: 1, 512: 2, 600: 3, 1024: 4, 4410: 5, 8268: 6, 33000: 7}
OPS = {"CreateSoundBuffer": 0, "DuplicateSoundBuffer": 1, "QueryInterface": 2,
       "SetNotificationPositions": 3, "GetStatus": 4, "GetCurrentPosition": 5,
       "SetCurrentPosition": 6, "Lock": 7, "Unlock": 8, "Play": 9, "Stop": 10, "SetVolume": 11,
       "SetPan": 12, "SetFrequency": 13, "Restore": 14}
CODES = {"DSERR_INVALIDCALL": 0, "DSERR_BUFFERLOST": 1, "E_FAIL": 2, "E_NOINTERFACE": 4}
COUNTS = {1: 0, 2: 2, 5: 3, "always": 4}
MMIO = {"open": 0, "read": 1, "seek": 2, "advance": 3, "getinfo": 4, "setinfo": 5, "descend": 6}
MMIO_COUNTS = {1: 0, 3: 2, "always": 3}

CHANNELS = {1: 0, 2: 1}
BITS = {8: 0, 16: 1, 24: 3, 32: 4}
RATES = {8000: 0, 11025: 1, 22050: 2, 44100: 3, 48000: 4}
DEVICE_RATES = {44100: 0, 22050: 1, 48000: 2, 8000: 3}
DEVICE_BITS = {16: 0, 8: 2, 24: 3, 32: 4}


class Input:
    def __init__(self, channels=2, rate=22050, bits=16, float_out=False):
        # The driver's table of device channels is {2, 2, 1}.
        self.b = bytearray([0 if channels == 2 else 2, DEVICE_RATES[rate], DEVICE_BITS[bits],
                            0 if float_out else 1])

    def wave(self, length, channels=2, bits=16, rate=22050, is_float=False, flaw=None, extra=0):
        """length: 'tiny' (a few frames), 'short' (about a segment), 'ring' (about the ring),
        'long' (a little more than the ring), 'seconds' (several seconds), or 'empty'."""
        kind = {None: 0, "missing": 15, "adpcm": 14, "longer_than_file": 13, "no_data": 12}[flaw]
        self.b.append(kind)
        if flaw == "missing":
            return self
        self.b += bytes([CHANNELS[channels], BITS[bits], RATES[rate]])
        if bits == 32:
            self.b.append(0 if is_float else 1)
        length_kind = {"empty": 0, "tiny": 1 + 8 * 3, "short": 3, "ring": 4, "long": 5, "seconds": 6}[length]
        self.b.append(length_kind)
        if length == "short":
            self.b.append(2)  # exactly a segment
        elif length == "ring":
            self.b.append(0)
        elif length == "long":
            self.b += bytes([0x10, 0x27])
        elif length == "seconds":
            self.b.append(1)
        block = channels * bits // 8
        if extra:
            self.b += bytes([0, extra - 1])
        else:
            self.b.append(1)
        if is_float:
            self.b.append(1)  # no specials
        self.b.append(0x35)  # the signal's seed
        if flaw == "longer_than_file":
            self.b += bytes([0x00, 0x10])
        return self

    def step(self, code, slot=0, file=0, *args):
        self.b += bytes([code, slot, file]) + bytes(args)
        return self

    # Static sounds.
    def new_static(self, slot=0, file=0, voices=2):
        return self.step(NEW_STATIC, slot, file, voices - 1)

    def load(self, slot=0):
        return self.step(LOAD, slot, 0)

    def static_play(self, slot=0, loop=False, vol=-100, freq="same", pan=0):
        return self.step(STATIC_PLAY, slot, 0, 0 if loop else 1, VOL[vol], FREQ[freq], PAN[pan])

    def static_stop(self, slot=0):
        return self.step(STATIC_STOP, slot, 0)

    def static_stop_fade(self, slot=0, fade_index=0, overlap=False):
        return self.step(STATIC_STOP_FADE, slot, 0, fade_index, 0 if overlap else 1)

    def static_set_volume(self, slot=0, index=2, vol=-600, ramp=6.0):
        return self.step(STATIC_SET_VOLUME, slot, 0, index, VOL[vol], RAMP[ramp])

    # Streams.
    def new_stream(self, slot=0, file=0):
        return self.step(NEW_STREAM, slot, file)

    def create(self, slot=0):
        return self.step(CREATE, slot, 0)

    def set_loop(self, slot=0, loop=True):
        return self.step(SET_LOOP, slot, 0, 1 if loop else 0)

    def stream_play(self, slot=0, vol=-100, freq="same", pan=0, fade=0):
        return self.step(STREAM_PLAY, slot, 0, VOL[vol], FREQ[freq], PAN[pan], FADE[fade])

    def stream_stop(self, slot=0):
        return self.step(STREAM_STOP, slot, 0)

    def pause(self, slot=0):
        return self.step(PAUSE, slot, 0)

    def fade_out(self, slot=0, fade=30):
        return self.step(FADE_OUT, slot, 0, FADE[fade])

    def stream_set_volume(self, slot=0, vol=-600, ramp=6.0):
        return self.step(STREAM_SET_VOLUME, slot, 0, VOL[vol], RAMP[ramp])

    def delete_stream(self, slot=0):
        return self.step(DELETE_STREAM, slot, 0)

    # The music operations.
    def seek(self, slot=0, frame=4000):
        return self.step(SEEK, slot, 0, SEEK_FRAMES[frame])

    def play_from(self, slot=0, frame=4000, vol=-100, freq="same", fade=0):
        return self.step(PLAY_FROM, slot, 0, SEEK_FRAMES[frame], VOL[vol], FREQ[freq], FADE[fade])

    def loop_region(self, slot=0, start=100, end=8268):
        return self.step(LOOP_REGION, slot, 0, SEEK_FRAMES[start], SEEK_FRAMES[end])

    def position(self, slot=0):
        return self.step(POSITION, slot, 0, 0)

    def static_play_from(self, slot=0, frame=100, loop=False, vol=-100):
        return self.step(STATIC_PLAY_FROM, slot, 0, SEEK_FRAMES[frame], 0 if loop else 1, VOL[vol])

    def end_callbacks(self, slot=0, on=True):
        return self.step(END_CALLBACKS, slot, 0, 0, 1 if on else 0, 1 if on else 0)

    # Time, the mix, faults.
    def update(self, frames=1.0):
        return self.step(UPDATE, 0, 0, FRAMES[frames])

    def render(self, frames=4410):
        return self.step(RENDER, 0, 0, RENDER_FRAMES[frames])

    def frames(self, n):
        """n passes of the main loop (update, then the mix of that time), in steps of at most 30."""
        while n > 0:
            k = min(n, 30)
            self.step(UPDATE_AND_RENDER, 0, 0, k - 1)
            n -= k
        return self

    def fault(self, op, skip=0, count=1, code="DSERR_INVALIDCALL"):
        return self.step(SOUND_FAULT, 0, 0, OPS[op], skip, COUNTS[count], CODES[code])

    def file_fault(self, op, skip=0, count=1):
        return self.step(FILE_FAULT, 0, 0, MMIO[op], skip, MMIO_COUNTS[count], 1)

    def lose(self, stream=True, slot=0, voice=0, restore_failures=0):
        which = (0 if stream else 2 + voice)
        args = [which, slot, 3 if restore_failures else 0]
        if restore_failures:
            args.append(restore_failures - 1)
        return self.step(LOSE, 0, 0, *args)

    def device(self, gone):
        return self.step(DEVICE, 0, 0, 0 if gone else 1)

    def clear(self):
        return self.step(CLEAR, 0, 0)

    def quiet(self):
        return self.step(QUIET, 0, 0)


def files(i, stream="long", one_shot="short", third=None):
    i.wave(stream)
    i.wave(one_shot, channels=1, bits=8, rate=11025)
    if third is None:
        i.wave("tiny", channels=2, bits=32, rate=44100, is_float=True)
    else:
        i.wave(*third[0], **third[1])
    return i


def cases():
    # The demonstration's own use: a one-shot played again while it sounds, a looping stream with
    # fade-in, mute, unmute, pause, resume and fade-out.
    i = files(Input(rate=44100))
    i.new_static(0, 1).load().new_stream(0, 0).create().set_loop(loop=True)
    i.static_play().frames(3).static_play().frames(5)
    i.stream_play(fade=180).frames(60).stream_set_volume(vol=-9600, ramp=6.0).frames(10)
    i.stream_set_volume(vol=-100, ramp=6.0).frames(10).pause().frames(5).stream_play().frames(20)
    i.fade_out(fade=180).frames(200).quiet()
    yield "demo_keys", i

    # A stream without looping plays to its end and stops.
    for length in ("tiny", "short", "ring", "long"):
        i = files(Input(), stream=length)
        i.new_stream(0, 0).create().set_loop(loop=False).stream_play().frames(60).render(33000).quiet()
        yield "stream_to_the_end_" + length, i

    # Looping switched off after the data has wrapped.
    i = files(Input(), stream="short")
    i.new_stream(0, 0).create().set_loop(loop=True).stream_play().render(33000).render(33000)
    i.set_loop(loop=False).render(33000).render(33000).quiet()
    yield "loop_then_not", i

    # The notifications cannot be set up: Create must not pretend the stream can play.
    for op in ("QueryInterface", "SetNotificationPositions"):
        i = files(Input())
        i.new_stream(0, 0).fault(op).create().set_loop(loop=False).stream_play().render(33000).quiet()
        yield "notifications_fail_" + op, i

    # Buffers that will not stop: the static sound's fade end, a steal, the stream's Stop and Pause.
    i = files(Input())
    i.new_static(0, 1, voices=1).load().static_play(loop=True).frames(2).static_stop()
    i.fault("Stop").update(2.0).quiet().frames(3).quiet()
    yield "static_stop_fails_at_fade_end", i
    i = files(Input())
    i.new_static(0, 1, voices=1).load().static_stop_fade(overlap=True).static_play(loop=True).frames(2)
    i.fault("Stop").fault("Play").static_play(loop=True).quiet().frames(3).static_stop().frames(3).quiet()
    yield "static_steal_stop_fails", i
    i = files(Input())
    i.new_stream(0, 0).create().set_loop(loop=True).stream_play().frames(10).fault("Stop").stream_stop()
    i.quiet().frames(3).stream_stop().quiet()
    yield "stream_stop_fails", i
    i = files(Input())
    i.new_stream(0, 0).create().set_loop(loop=True).stream_play().frames(10).fault("Stop").pause()
    i.quiet().pause().quiet().stream_play().frames(30).fade_out(fade=2).fault("Stop").frames(4).quiet()
    yield "stream_pause_and_fade_end_stop_fails", i

    # A buffer lost while it plays: the stream restores it at a notification and still ends; the
    # one-shot's is restored by the next Play.
    i = files(Input())
    i.new_stream(0, 0).create().set_loop(loop=False).stream_play().render(4410).lose(stream=True)
    i.render(33000).render(33000).quiet()
    yield "stream_buffer_lost", i
    i = files(Input())
    i.new_stream(0, 0).create().set_loop(loop=True).stream_play().render(4410).lose(stream=True, restore_failures=60)
    i.render(33000).clear().stream_play().render(33000).set_loop(loop=False).render(33000).quiet()
    yield "stream_buffer_lost_restore_fails", i
    i = files(Input())
    i.new_static(0, 1).load().static_play(loop=True).frames(2).lose(stream=False).frames(2)
    i.static_play().frames(10).quiet()
    yield "static_buffer_lost", i

    # An outage in the middle of everything.
    i = files(Input(rate=48000))
    i.new_static(0, 1).load().new_stream(0, 0).create().set_loop(loop=True).stream_play(fade=30)
    i.static_play().frames(10).device(True).frames(20).static_play().pause().stream_play()
    i.frames(20).device(False).frames(20).stream_stop().quiet()
    yield "outage", i

    # Failed refills and file failures while a stream plays.
    for op in ("Lock", "GetCurrentPosition", "GetStatus"):
        i = files(Input())
        i.new_stream(0, 0).create().set_loop(loop=False).stream_play().render(4410).fault(op)
        i.render(33000).quiet().stream_play().render(33000).render(33000).quiet()
        yield "refill_fails_" + op, i
    i = files(Input())
    i.new_stream(0, 0).create().set_loop(loop=True).stream_play().render(4410).file_fault("read", count="always")
    i.render(33000).clear().stream_play().render(33000).quiet()
    yield "file_reads_fail", i

    # Odd files: a partial last frame, a data chunk longer than the file, no data, a format no
    # buffer takes, no file at all; 8-bit output and float output.
    i = Input(bits=8)
    i.wave("short", extra=1).wave("tiny", flaw="longer_than_file").wave("tiny", flaw="adpcm")
    i.new_static(0, 0).load().static_play().new_static(1, 1).load(1).static_play(1)
    i.new_stream(0, 1).create().stream_play().new_stream(1, 2).create(1).stream_play(1).frames(30).quiet()
    yield "odd_files", i
    i = Input(float_out=True)
    i.wave("tiny", flaw="no_data").wave("tiny", flaw="missing").wave("ring", channels=1, bits=24, rate=8000)
    for f in range(3):
        i.new_static(0, f).load().static_play(loop=True, vol=0, freq=96000, pan=10000)
        i.new_stream(0, f).create().stream_play(vol=0, freq=11025).frames(10)
    i.static_set_volume(index=2, vol=-10000, ramp=60.0).frames(70).static_stop().stream_stop().quiet()
    yield "float_out_and_missing_files", i

    # Music: a loop region after an intro, plays from a frame, seeks while playing, fading and
    # paused and past the end, positions all along, end callbacks; then the region left to the end.
    i = files(Input(rate=44100), stream="seconds")
    i.new_static(0, 1).load().end_callbacks().static_play_from(frame=100).frames(20)
    i.new_stream(0, 0).create().end_callbacks().set_loop(loop=True).loop_region(start=4000, end=30000)
    i.play_from(frame=100, fade=30).frames(10).position().render(33000).position()
    i.seek(frame=8268).position().render(4410).fade_out(fade=180).frames(5).seek(frame=1).position()
    i.pause().seek(frame=30000).position().stream_play().frames(10).seek(frame="past").position()
    i.loop_region(start=100000, end=0).loop_region(start=1, end=100).render(33000).position()
    i.set_loop(loop=False).render(33000).render(33000).frames(30).position().quiet()
    yield "music", i


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "corpus", "sound_api")
    os.makedirs(out, exist_ok=True)
    for name, i in cases():
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(bytes(i.b))


if __name__ == "__main__":
    main()

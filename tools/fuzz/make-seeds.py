#!/usr/bin/env python3
"""Writes the seed inputs of kestrune-fuzz into seeds/: short host sessions in the driver's input
language (see PluginFuzzer.cpp), from which the fuzzer mutates. Run it again after a change of
that language:  python3 tools/fuzz/make-seeds.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Actions: the first byte of a step, taken modulo 16.
ANY_OPCODE, SET_PARAM, ALL_PARAMS, GET_PARAM = 0, 3, 4, 5
REPLACING, ACCUMULATING, SET_PROGRAM, RATES, MAINS = 6, 9, 10, 11, 12
EDITOR, PROGRAM_NAMES, CLOSE = 13, 14, 15
PARAMS = 14


def i32(value):
    """An exact int32: the raw form (a selector byte of 224 or more, then four bytes)."""
    return bytes([0xE0]) + struct.pack("<i", value)


def f32(value):
    """An exact float: the raw form."""
    return bytes([0xE0]) + struct.pack("<f", value)


def u16(value):
    return struct.pack("<H", value)


def fill(length, segments, specials=(), relation=0):
    """A signal of length frames: (kind, frames, level) segments on the first channel (kind 0
    silence, 1 constant, 2 tone, 3 noise, 4 clicks), repeated until the length is filled; the
    other channels relate to it (0 equal, 1 negated, 2 half, 3 silent); then single samples
    (position, channel, value) set to special values."""
    out = b""
    at = 0
    while at < length:
        for kind, frames, level in segments:
            if at >= length:
                break
            out += bytes([kind]) + u16(frames - 1) + f32(level)
            at += frames
    out += bytes([relation, len(specials)])
    for position, channel, value in specials:
        out += u16(position) + bytes([channel]) + f32(value)
    return out


def process(frames, segments, specials=(), accumulating=False, in_place=False, relation=0):
    kind = 0x08 | (0x80 if in_place else 0)
    return (bytes([ACCUMULATING if accumulating else REPLACING, kind]) + u16(frames) +
            fill(frames, segments, specials, relation))


def opcode(number, index=0, value=0, opt=0.0, null=False, extra=b""):
    return (bytes([ANY_OPCODE, number]) + i32(index) + i32(value) + f32(opt) +
            bytes([0 if null else 1]) + extra)


def start(rate=44100.0, block=512):
    return (opcode(0) + bytes([RATES, 2]) + i32(block) + f32(rate) + bytes([MAINS, 1]))


def all_params(values):
    return bytes([ALL_PARAMS]) + b"".join(f32(v) for v in values)


def editor(open_only=False, key=None, knob_mode=None, idles=2):
    flags = idles | (4 if key else 0) | (8 if knob_mode is not None else 0) | (
        16 if open_only else 0)
    out = bytes([EDITOR, flags])
    if key:
        out += i32(key[0]) + bytes([key[1]]) + f32(key[2])
    if knob_mode is not None:
        out += i32(knob_mode)
    return out


def text(data):
    data = data[:239]
    return bytes([len(data)]) + data


NAN = float("nan")
INF = float("inf")
TONE = [(2, 4096, 0.5)]
DRUMS = [(4, 300, 0.9), (3, 700, 0.001)]

seeds = {}

# A host's ordinary session: start, play, automate, open the editor, play, stop, close.
seeds["session"] = (b"\x00" + start() + process(512, TONE) + process(512, DRUMS) +
                    all_params([0.3, 0.2, 0.1, 0.4, 0.5, 0.6, 0.0, 0.7, 0.2, 0.0, 1.0, 0, 0, 0]) +
                    process(512, DRUMS) + editor() + process(512, TONE) +
                    bytes([MAINS, 0]) + bytes([CLOSE, 0]))

# Every program in turn with drum-like input, a long name, and the names read back.
programs = b"\x00" + start()
for program in range(4):
    programs += bytes([SET_PROGRAM]) + i32(program) + process(1024, DRUMS)
programs += bytes([PROGRAM_NAMES]) + text(b"a program name far longer than the name field " * 3)
programs += bytes([SET_PROGRAM]) + i32(-1) + bytes([SET_PROGRAM]) + i32(4)
seeds["programs"] = programs

# Bursts of NaN, infinities, 1e30 and subnormals in the input, then sane input again.
bursts = b"\x00" + start() + bytes([SET_PROGRAM]) + i32(3)
for level in (NAN, INF, -INF, 1e30, -1e30, 1e-40, 3.4e38):
    bursts += process(256, [(1, 256, level)]) + process(1024, DRUMS)
bursts += process(512, TONE, relation=1, specials=[(3, 0, NAN), (100, 1, 1e30), (200, 0, INF), (300, 1, 1e-42)])
seeds["bursts"] = bursts

# Sample rates and block sizes a host should not send, with processing between them.
rates = b"\x00" + start()
for rate, block in ((8000.0, 64), (192000.0, 8192), (0.0, 0), (-44100.0, -1), (NAN, 512),
                    (INF, 2**31 - 1), (1e-30, 1), (1e30, 513)):
    rates += bytes([RATES, 2]) + i32(block) + f32(rate) + process(700, DRUMS)
rates += bytes([RATES, 0]) + f32(48000.0) + bytes([RATES, 1]) + i32(4096)
rates += process(8192, TONE)
seeds["rates"] = rates

# Every opcode, 0 to 79, once with its buffer and once with a null pointer.
opcodes = b"\x00" + start()
for number in range(80):
    if number == 1:
        continue  # close comes last
    extra = b""
    if number in (4, 27, 51):  # texts handed in
        extra = text(b"bypass" if number == 51 else b"0.5")
    elif number == 24:  # a chunk handed in
        extra = u16(16) + bytes(range(16))
    elif number == 42:  # arrangements: 2 in, 2 out, type 1, both given
        extra = bytes([2, 2]) + i32(1) + b"\x00"
    elif number == 69:  # both addresses given
        extra = b"\x00"
    null_extra = extra
    if number in (42, 69):
        null_extra = extra[:-1] + b"\x03"  # both null
    opcodes += opcode(number, index=1, value=1, opt=1.0, extra=extra)
    opcodes += opcode(number, index=-1, value=2**31 - 1, opt=NAN, null=True, extra=null_extra)
opcodes += opcode(1)
seeds["opcodes"] = opcodes

# Accumulating and in-place processing, large blocks, odd frame counts.
accumulate = b"\x00" + start(block=8192)
accumulate += process(8192, DRUMS, accumulating=True)
accumulate += process(8192, TONE, in_place=True)
accumulate += process(1, TONE, accumulating=True, in_place=True)
accumulate += bytes([REPLACING, 0x00]) + i32(-5) + fill(0, [])  # a negative frame count
accumulate += bytes([REPLACING, 0x00]) + i32(0) + fill(0, [])
seeds["accumulate"] = accumulate

# Parameters set to values no host should send, every index, then processing.
params = b"\x00" + start()
for index in list(range(-1, PARAMS + 1)) + [2**31 - 1, -2**31]:
    for value in (NAN, INF, -INF, 1e30, -1.0, 2.0, 1e-40):
        params += bytes([SET_PARAM]) + i32(index) + f32(value)
    params += bytes([GET_PARAM]) + i32(index)
params += process(1024, DRUMS)
params += all_params([0.5] * PARAMS) + process(1024, TONE)
seeds["params"] = params

# A host that answers no version first: the library refuses; the next effect is made.
seeds["refused"] = b"\xff" + start() + process(256, TONE)

# The editor opened without a parent, keys, knob mode, left open when the effect closes.
seeds["editor"] = (b"\x00" + start() + editor(key=(ord("a"), 0, 0.0)) +
                   editor(key=(0, 12, 1.0), knob_mode=2, idles=3) +
                   editor(open_only=True, key=(0, 13, 8.0)) + process(512, TONE) +
                   bytes([CLOSE, 0]) + process(512, TONE))

os.makedirs(os.path.join(HERE, "seeds"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, "seeds", name), "wb") as f:
        f.write(data)
    print(f"{name}: {len(data)} bytes")

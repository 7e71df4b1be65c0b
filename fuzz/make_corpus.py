#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: crafted WAVE files for the
round trip (one per chunk kind and edge case of the walk), operation
sequences for the codec, and IMA ADPCM WAVE files for the reader. Run from anywhere; it rewrites corpus/ beside it.
The files are committed; rerun this after changing it."""

import math
import os
import random
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(tag, body, size=None, pad=True):
    """A RIFF chunk: tag, size (the body's unless given), body, pad byte."""
    if size is None:
        size = len(body)
    out = tag + struct.pack("<I", size) + body
    if pad and len(body) % 2:
        out += b"\0"
    return out


def fmt(tag=1, channels=1, rate=8000, bits=16, extra=b""):
    align = channels * bits // 8
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra


def pcm(samples):
    return struct.pack("<%dh" % len(samples), *samples)


def tone(count, amplitude=12000.0, period=37.0):
    return [int(amplitude * math.sin(2 * math.pi * i / period)) for i in range(count)]


def clipped(count):
    return [max(-32768, min(32767, int(90000 * math.sin(2 * math.pi * i / 60)))) for i in range(count)]


def riff(body, form=b"WAVE", tag=b"RIFF", size=None):
    if size is None:
        size = 4 + len(body)
    return tag + struct.pack("<I", size) + form + body


def wave(*chunks, **kw):
    return riff(b"".join(chunks), **kw)


# The channel mask and sub-format GUID of WAVE_FORMAT_EXTENSIBLE, after its
# size and valid bits: integer PCM, and IEEE float.
PCM_GUID = bytes([1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
PCM_SUBFORMAT = struct.pack("<I", 4) + PCM_GUID
FLOAT_SUBFORMAT = struct.pack("<I", 4) + bytes([3]) + PCM_GUID[1:]

FMT = chunk(b"fmt ", fmt())
DATA = chunk(b"data", pcm(tone(64)))


def roundtrip_seeds():
    rng = random.Random(3)
    s = {}
    s["minimal"] = wave(FMT, DATA)
    s["empty_data"] = wave(FMT, chunk(b"data", b""))
    s["odd_sample_count"] = wave(FMT, chunk(b"data", pcm(tone(7))))
    s["odd_data_size_padded"] = wave(FMT, chunk(b"data", pcm(tone(6)) + b"\x11"), chunk(b"data", pcm(tone(4))))
    s["fmt_18"] = wave(chunk(b"fmt ", fmt(extra=b"\0\0")), DATA)
    s["fmt_40_pcm"] = wave(chunk(b"fmt ", fmt(extra=b"\x16\0" + bytes(22))), DATA)
    s["fmt_40_extensible"] = wave(chunk(b"fmt ", fmt(tag=0xFFFE, extra=b"\x16\0" + bytes(22))), DATA)
    s["fmt_40_extensible_pcm"] = wave(chunk(b"fmt ", fmt(tag=0xFFFE, extra=b"\x16\0\x10\0" + PCM_SUBFORMAT)), DATA)
    s["fmt_40_extensible_float"] = wave(chunk(b"fmt ", fmt(tag=0xFFFE, extra=b"\x16\0\x10\0" + FLOAT_SUBFORMAT)), DATA)
    s["fmt_17_odd"] = wave(chunk(b"fmt ", fmt(extra=b"\x07")), DATA)
    s["fmt_14_short"] = wave(chunk(b"fmt ", fmt()[:14]), DATA)
    s["fmt_0"] = wave(chunk(b"fmt ", b""), FMT, DATA)
    s["data_before_fmt"] = wave(DATA, FMT, DATA)
    s["stereo"] = wave(chunk(b"fmt ", fmt(channels=2)), DATA)
    s["eight_bit"] = wave(chunk(b"fmt ", fmt(bits=8)), chunk(b"data", bytes(range(0, 256, 3))))
    s["float"] = wave(chunk(b"fmt ", fmt(tag=3, bits=32)), chunk(b"fact", struct.pack("<I", 16)), DATA)
    s["list_before_data"] = wave(FMT, chunk(b"LIST", b"INFOINAM" + struct.pack("<I", 5) + b"tone\0"), DATA)
    s["trailing_chunks"] = wave(FMT, DATA, chunk(b"id3 ", b"ID3\x03" + bytes(9)), chunk(b"cue ", bytes(4)))
    s["two_data"] = wave(FMT, DATA, chunk(b"data", pcm(tone(32, 3000, 11))))
    s["two_fmt_two_rates"] = wave(FMT, DATA, chunk(b"fmt ", fmt(rate=44100)), chunk(b"data", pcm(clipped(40))))
    s["rejected_then_accepted"] = wave(chunk(b"fmt ", fmt(channels=2)), DATA, FMT, DATA)
    s["truncated_data"] = wave(FMT, chunk(b"data", pcm(tone(50)), size=1000))
    s["truncated_fmt"] = wave(FMT[:8 + 6])
    s["truncated_chunk_header"] = wave(FMT, DATA, b"LIS")
    s["junk_ffffffff"] = wave(FMT, chunk(b"JUNK", bytes(20), size=0xFFFFFFFF), DATA)
    s["data_ffffffff"] = wave(FMT, chunk(b"data", pcm(tone(100)), size=0xFFFFFFFF))
    s["fmt_ffffffff"] = wave(chunk(b"fmt ", fmt(), size=0xFFFFFFFF), DATA)
    s["data_7fffffff"] = wave(FMT, chunk(b"data", pcm(tone(20)), size=0x7FFFFFFF))
    s["data_80000000"] = wave(FMT, chunk(b"data", pcm(tone(20)), size=0x80000000))
    s["riff_size_zero"] = wave(FMT, DATA, size=0)
    s["riff_size_max"] = wave(FMT, DATA, size=0xFFFFFFFF)
    s["not_riff_rifx"] = wave(FMT, DATA, tag=b"RIFX")
    s["not_wave_avi"] = wave(FMT, DATA, form=b"AVI ")
    s["rf64"] = wave(chunk(b"ds64", bytes(28)), FMT, DATA, tag=b"RF64", size=0xFFFFFFFF)
    s["eleven_bytes"] = wave()[:11]
    s["header_only"] = wave()
    s["empty"] = b""
    s["tag_case"] = wave(chunk(b"FMT ", fmt()), chunk(b"Data", pcm(tone(8))), FMT, chunk(b"DATA", pcm(tone(8))), DATA)
    s["odd_chunk_padded"] = wave(chunk(b"junk", b"abc"), FMT, DATA)
    s["odd_chunk_pad_missing"] = wave(chunk(b"junk", b"abc", pad=False), FMT, DATA)
    s["clipping"] = wave(FMT, chunk(b"data", pcm([32767] * 120 + [-32768] * 120 + clipped(200))))
    s["noise"] = wave(FMT, chunk(b"data", bytes(rng.randrange(256) for _ in range(1000))))
    # Longer than one 64 KiB piece of the encoder, so the state crosses pieces.
    s["past_one_piece"] = wave(FMT, chunk(b"data", pcm(tone(35000, 20000, 101.3))))
    return s


def codec_seeds():
    rng = random.Random(5)

    def state(p0=0, s0=0, p1=0, s1=0):
        return struct.pack("<hHhH", p0, s0, p1, s1)

    def single(op, ch, values):
        return bytes([op, ch, len(values)]) + b"".join(struct.pack("<H", v & 0xFFFF) for v in values)

    def block(op, payload, splits=(), offsets=(0, 0)):
        return bytes([op]) + struct.pack("<H", len(payload)) + bytes(offsets) + payload + bytes(splits)

    noise = bytes(rng.randrange(256) for _ in range(2048))
    s = {}
    s["zero_state_vectors"] = state() + single(0, 0, [0, 3, 4, 7, 8, -8, 32767, -32768])
    s["decode_codes"] = state() + single(1, 0, list(range(16)) + [0x4b, 0x1234, -1])
    s["encode_mono_split"] = state() + block(2, pcm(tone(300)), splits=(1, 7, 0), offsets=(2, 3))
    s["encode_stereo"] = state() + block(3, pcm(tone(200) + clipped(200)), splits=(3,), offsets=(0, 1))
    s["decode_mono_split"] = state() + block(4, noise[:700], splits=(1, 2, 64, 255), offsets=(5, 4))
    s["decode_stereo"] = state() + block(5, noise[700:1200], splits=(9,))
    s["rails"] = state(32767, 88, -32768, 88) + block(3, pcm([32767, -32768] * 150)) + block(5, bytes([0x77, 0xff] * 50))
    s["odd_pcm_bytes"] = state(-5, 40) + block(2, pcm(tone(9)) + b"\x01") + block(2, b"\x01\x02\x03")
    s["mixed"] = state(1000, 20, -1000, 60) + single(0, 1, [5000, -5000]) + block(2, pcm(clipped(64))) + single(1, 0, [7, 15]) + block(4, noise[1200:1300])
    s["random"] = noise
    # Search encodings (operations 6 and 7 of the short target): a level
    # byte first; level 9 whole, level 3 split, level 11 (clamped) stereo.
    def search(op, level, payload, splits=(), offsets=(0, 0)):
        return bytes([op, level]) + struct.pack("<H", len(payload)) + bytes(offsets) + payload + bytes(splits)

    s["search_mono"] = state() + search(6, 10, pcm(tone(500, 9000, 23.0)))
    s["search_mono_split"] = state(300, 50) + search(6, 4, pcm(clipped(400)), splits=(3, 9, 1), offsets=(2, 5))
    s["search_stereo"] = state(32767, 88, -32768, 0) + search(7, 11, pcm(tone(300) + clipped(300)))
    s["search_level_0"] = state(-7, 3) + search(6, 1, noise[:800]) + search(7, 0, noise[800:1100])
    return s


STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45,
    50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230,
    253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963,
    1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
    3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442,
    11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794,
    32767]
INDEX_CHANGE = [-1, -1, -1, -1, 2, 4, 6, 8]


def ima_code(state, x):
    """The standard encoder on one sample; state is [predictor, index]."""
    step = STEPS[state[1]]
    diff = x - state[0]
    code = 0
    if diff < 0:
        code, diff = 8, -diff
    delta = step >> 3
    for bit, part in ((4, step), (2, step >> 1), (1, step >> 2)):
        if diff > part:
            code |= bit
            diff -= part
            delta += part
    state[0] = max(-32768, state[0] - delta) if code & 8 else min(32767, state[0] + delta)
    state[1] = max(0, min(88, state[1] + INDEX_CHANGE[code & 7]))
    return code


def ima_block(frames, block_bytes, channels, index):
    """One IMA ADPCM WAVE block at level 0, padded by holding the last frame."""
    per_block = (block_bytes - 4 * channels) * 2 // channels + 1
    frames = frames + [frames[-1]] * (per_block - len(frames))
    out = bytearray(block_bytes)
    for ch in range(channels):
        x = [f[ch] for f in frames]
        struct.pack_into("<hBB", out, 4 * ch, x[0], index[ch], 0)
        state = [x[0], index[ch]]
        for j in range(per_block - 1):
            code = ima_code(state, x[j + 1])
            at = 4 + j // 2 if channels == 1 else 8 + j // 8 * 8 + ch * 4 + (j % 8) // 2
            out[at] |= code << (4 * (j % 2))
        index[ch] = state[1]
    return bytes(out)


def ima_file(samples, channels, block_bytes, rate=8000, fact=True, extra=b""):
    """An IMA ADPCM WAVE file of the interleaved samples."""
    per_block = (block_bytes - 4 * channels) * 2 // channels + 1
    frames = [tuple(samples[i:i + channels]) for i in range(0, len(samples), channels)]
    index = [0, 0]
    data = b"".join(ima_block(frames[i:i + per_block], block_bytes, channels, index)
                    for i in range(0, len(frames), per_block))
    body = struct.pack("<HHIIHHHH", 0x11, channels, rate, rate * block_bytes // per_block % 2**32,
                       block_bytes, 4, 2, per_block)
    chunks = [chunk(b"fmt ", body)]
    if fact:
        chunks.append(chunk(b"fact", struct.pack("<I", len(frames))))
    return riff(b"".join(chunks) + extra + chunk(b"data", data))


def wave_seeds():
    s = {}
    mono = tone(300)
    stereo = [v for pair in zip(tone(120), clipped(120)) for v in pair]
    s["mono"] = ima_file(mono, 1, 64)
    s["mono_no_fact"] = ima_file(mono, 1, 36, fact=False)
    s["stereo"] = ima_file(stereo, 2, 64, rate=44100)
    s["stereo_list"] = ima_file(stereo, 2, 24, extra=chunk(b"LIST", b"INFOisft\x03\0\0\0abc"))
    cut = ima_file(mono, 1, 64)
    s["mono_cut"] = cut[:-21]
    bad = bytearray(ima_file(mono, 1, 64))
    bad[-64 + 2] = 89
    s["step_index_89"] = bytes(bad)
    # A rate whose 16-bit output no 44-byte header can describe.
    s["rate_past_the_output_header"] = ima_file(mono, 1, 64, rate=0x87000040)
    # Blocks 1 and 3 corrupt, decoded past; "fact" after "data".
    two_bad = bytearray(ima_file(mono, 1, 36))
    data_at = two_bad.index(b"data") + 8
    for k in (1, 3):
        two_bad[data_at + 36 * k + 2] = 120
    s["step_index_120_blocks_1_and_3"] = bytes(two_bad)
    no_fact = ima_file(mono, 1, 64, fact=False)
    s["fact_after_data"] = no_fact[:4] + struct.pack("<I", len(no_fact) + 12 - 8) + no_fact[8:] + chunk(b"fact", struct.pack("<I", 200))
    # The chunks a game engine or a tagger adds, for both passes: the input
    # taken as 16-bit PCM by the encode pass, and as IMA ADPCM.
    smpl = struct.pack("<9I", 0, 0, 0, 0, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 20, 250, 0, 0)
    s["pcm_with_loops_and_tags"] = wave(chunk(b"LIST", b"INFOINAM" + struct.pack("<I", 5) + b"loop\0"), FMT,
                                        chunk(b"data", pcm(mono)), chunk(b"smpl", smpl), chunk(b"odd!", b"\1\2\3"))
    s["stereo_chunks_after_data"] = ima_file(stereo, 2, 24) + chunk(b"cue ", struct.pack("<I", 0)) + chunk(b"odd!", b"\7")
    return s



def write(folder, seeds, suffix):
    path = os.path.join(HERE, "corpus", folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for name, data in seeds.items():
        with open(os.path.join(path, name + suffix), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("roundtrip", roundtrip_seeds(), ".wav")
    write("codec", codec_seeds(), ".bin")
    write("wave", wave_seeds(), ".wav")

"""A reader of the format's split-block bloom filters of the test's own,
from the format's description: the filter's header and bitset, the XXH64
hash of a value's plain encoding, and the eight bits of its block. It
shares no code with libparquet and, unlike DuckDB's probe, reaches every
physical type; numpy hashes many values at once."""

import numpy as np

from tests.independent_readers.file_structure import compact_struct

PRIME_1 = np.uint64(0x9E3779B185EBCA87)
PRIME_2 = np.uint64(0xC2B2AE3D27D4EB4F)
PRIME_3 = np.uint64(0x165667B19E3779F9)
PRIME_4 = np.uint64(0x85EBCA77C2B2AE63)
PRIME_5 = np.uint64(0x27D4EB2F165667C5)
SALT = np.array(
    [
        0x47B6137B,
        0x44974D91,
        0x8824AD5B,
        0xA2B7289D,
        0x705495C7,
        0x2DF1424B,
        0x9EFC4947,
        0x5C6BFB31,
    ],
    dtype=np.uint32,
)


def rotate_left(x, bits):
    return (x << np.uint64(bits)) | (x >> np.uint64(64 - bits))


def xxh64(values):
    """XXH64 with seed 0 of each row of a (count, length) array of bytes,
    for lengths under 32 (the values here): the short input's path."""
    values = np.ascontiguousarray(values, dtype=np.uint8)
    count, length = values.shape
    assert length < 32, "only inputs shorter than 32 bytes"
    with np.errstate(over="ignore"):
        h = np.full(count, PRIME_5 + np.uint64(length), dtype=np.uint64)
        at = 0
        while at + 8 <= length:
            lane = values[:, at : at + 8].copy().view("<u8")[:, 0]
            h ^= rotate_left(lane * PRIME_2, 31) * PRIME_1
            h = rotate_left(h, 27) * PRIME_1 + PRIME_4
            at += 8
        if at + 4 <= length:
            word = values[:, at : at + 4].copy().view("<u4")[:, 0]
            h ^= word.astype(np.uint64) * PRIME_1
            h = rotate_left(h, 23) * PRIME_2 + PRIME_3
            at += 4
        while at < length:
            h ^= values[:, at].astype(np.uint64) * PRIME_5
            h = rotate_left(h, 11) * PRIME_1
            at += 1
        h ^= h >> np.uint64(33)
        h *= PRIME_2
        h ^= h >> np.uint64(29)
        h *= PRIME_3
        h ^= h >> np.uint64(32)
    return h


def hashes(encoded):
    """XXH64 of each value's plain encoding (bytes), grouped by length."""
    result = np.zeros(len(encoded), dtype=np.uint64)
    by_length = {}
    for i, value in enumerate(encoded):
        by_length.setdefault(len(value), []).append(i)
    for length, rows in by_length.items():
        data = np.frombuffer(
            b"".join(encoded[i] for i in rows), dtype=np.uint8
        ).reshape(len(rows), length)
        result[rows] = xxh64(data)
    return result


class Filter:
    """The bloom filter at an offset of a file: its header checked for the
    one algorithm, hash and compression the format has."""

    def __init__(self, data, offset):
        header, start = compact_struct(data, offset)
        # BloomFilterHeader: 1 numBytes, 2 algorithm (1: BLOCK), 3 hash
        # (1: XXHASH), 4 compression (1: UNCOMPRESSED), each union of empty
        # structs.
        assert (header.get(2), header.get(3), header.get(4)) == (
            {1: {}},
            {1: {}},
            {1: {}},
        ), f"bloom filter header {header}"
        self.size = header[1]
        self.header_length = start - offset
        assert self.size % 32 == 0 and self.size > 0, self.size
        self.words = np.frombuffer(
            data[start : start + self.size], dtype="<u4"
        ).reshape(-1, 8)

    def contains(self, hashed):
        """Whether each hash's eight bits are set in its block."""
        with np.errstate(over="ignore"):
            blocks = (
                (hashed >> np.uint64(32)) * np.uint64(len(self.words)) >> np.uint64(32)
            ).astype(np.int64)
            keys = hashed.astype(np.uint32)
            bits = (keys[:, None] * SALT[None, :]) >> np.uint32(27)
        words = self.words[blocks]
        return np.all(words & (np.uint32(1) << bits) != 0, axis=1)

"""pyarrow turns INT96 values of a negative Julian day, of Julian day 0, or
of a negative time of day into wrong Arrow timestamps when it reads them
with coerce_int96_timestamp_unit (the only way to read dates outside the
years 1677 to 2262).

An INT96 value is 8 bytes of nanoseconds of the day and 4 bytes of the
Julian day, both little-endian signed integers (parquet.thrift's ColumnOrder
text compares them so); its instant is (day - 2440588) days + nanoseconds
after the Unix epoch. The file is written by pyarrow itself, its twelve
byte values then overwritten with those below (PLAIN, uncompressed, no
statistics: nothing else in the file depends on them).
"""

import io
import struct
import sys

import pyarrow as pa
import pyarrow.parquet as pq

HOUR = 3600 * 10**9
EPOCH_DAY = 2440588  # the Julian day of 1970-01-01
VALUES = [  # (Julian day, nanoseconds of the day)
    (EPOCH_DAY, 0),  # 1970-01-01 00:00, a control
    (EPOCH_DAY, -1000),  # a microsecond before, as a negative time of day
    (1, 0),  # Julian day 1: -4713-11-25 00:00, a control
    (0, 0),  # Julian day 0: -4713-11-24 00:00
    (0, -HOUR),  # an hour before it, as Spark writes it (the next day, minus)
    (-1, 23 * HOUR),  # the same instant, as the day before plus 23 hours
]


def main():
    placeholders = [10**9 * (k + 1) for k in range(len(VALUES))]
    table = pa.table({"t": pa.array(placeholders, pa.timestamp("ns"))})
    out = io.BytesIO()
    pq.write_table(
        table,
        out,
        use_deprecated_int96_timestamps=True,
        compression="NONE",
        use_dictionary=False,
        write_statistics=False,
    )
    data = out.getvalue()
    for placeholder, (day, nanos) in zip(placeholders, VALUES, strict=True):
        old = struct.pack("<qi", placeholder, EPOCH_DAY)
        if data.count(old) != 1:
            raise RuntimeError("the placeholder value is not found once")
        data = data.replace(old, struct.pack("<qi", nanos, day))
    read = pq.read_table(pa.BufferReader(data), coerce_int96_timestamp_unit="us")
    actual = read.column("t").cast(pa.int64()).to_pylist()
    expected = [
        (day - EPOCH_DAY) * 86400 * 10**6 + nanos // 1000 for day, nanos in VALUES
    ]
    print(f"pyarrow {pa.__version__}, coerce_int96_timestamp_unit='us'")
    wrong = 0
    for (day, nanos), want, got in zip(VALUES, expected, actual, strict=True):
        mark = "" if want == got else "   <- wrong"
        wrong += want != got
        print(
            f"day {day:>8} nanoseconds {nanos:>15}: "
            f"expected {want:>20} us, actual {got:>20} us{mark}"
        )
    print(f"expected: {len(VALUES)} instants as written")
    print(f"actual: {wrong} of {len(VALUES)} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # noqa: BLE001 (any failure to run is one line)
        print(f"could not run: {error}", file=sys.stderr)
        sys.exit(2)

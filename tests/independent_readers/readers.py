"""The example file's values as every reader is brought to see them, and
the two readers that share no code with libparquet: DuckDB (its own C++
reader) and fastparquet (Python with cramjam's Rust codecs)."""

import struct

import duckdb
import fastparquet

ROWS = range(500)
JULIAN_DAY_OF_UNIX_EPOCH = 2440588

# The float nearest 1.1, as a double. Its product with a small integer is
# exact in double precision, so packing it as a float rounds once: the
# single-precision product.
FLOAT_NEAREST_1_1 = struct.unpack("<f", struct.pack("<I", 0x3F8CCCCD))[0]


def float_bits(value):
    return struct.pack("<f", value).hex()


def double_bits(value):
    return struct.pack("<d", value).hex()


# Each column's rows as the file must hold them, in a form every reader
# below is brought to: time of day in milliseconds, the three INT96 words,
# floats and doubles as their bit patterns, nulls as None.
EXPECTED = {
    "boolean_field": [i % 2 == 0 for i in ROWS],
    "int32_field": list(ROWS),
    "int64_field": [[2 * i * 10**12, (2 * i + 1) * 10**12] for i in ROWS],
    "int96_field": [(i, i + 1, i + 2) for i in ROWS],
    "float_field": [float_bits(i * FLOAT_NEAREST_1_1) for i in ROWS],
    "double_field": [double_bits(i * 1.1111111) for i in ROWS],
    "ba_field": [b"parquet%03d" % i if i % 2 == 0 else None for i in ROWS],
    "flba_field": [bytes([i % 256]) * 10 for i in ROWS],
}

# name, physical type, repetition, converted type, type length
SCHEMA = [
    ("boolean_field", "BOOLEAN", "REQUIRED", None, None),
    ("int32_field", "INT32", "REQUIRED", "TIME_MILLIS", None),
    ("int64_field", "INT64", "REPEATED", None, None),
    ("int96_field", "INT96", "REQUIRED", None, None),
    ("float_field", "FLOAT", "REQUIRED", None, None),
    ("double_field", "DOUBLE", "REQUIRED", None, None),
    ("ba_field", "BYTE_ARRAY", "OPTIONAL", None, None),
    ("flba_field", "FIXED_LEN_BYTE_ARRAY", "REQUIRED", None, 10),
]


def int96_timestamp(words):
    """An INT96 timestamp as (days since the Unix epoch, nanoseconds of the
    day): the nanoseconds in the first two words, the Julian day in the
    third."""
    low, high, julian_day = words
    return julian_day - JULIAN_DAY_OF_UNIX_EPOCH, high << 32 | low


class DuckDB:
    """DuckDB reads the bare repeated column as a list, INT96 as a
    microsecond TIMESTAMP and TIME_MILLIS as a TIME WITH TIME ZONE."""

    name = "duckdb"
    # One in-memory database for every file: opening one costs more than
    # reading a small file.
    shared_connection = None

    def __init__(self, path, options=""):
        self.path = str(path)
        # More arguments of read_parquet, such as ", encryption_config = ...".
        self.options = options
        if DuckDB.shared_connection is None:
            DuckDB.shared_connection = duckdb.connect()
        self.connection = DuckDB.shared_connection

    def query(self, sql):
        return self.connection.execute(sql, [self.path]).fetchall()

    def schema(self):
        rows = self.query(
            "SELECT name, type, repetition_type, converted_type, type_length "
            "FROM parquet_schema(?)"
        )
        root, *leaves = rows
        assert root[0] == "schema" and root[2] == "REQUIRED"
        return [
            (
                name,
                physical,
                repetition,
                converted,
                None if length is None else int(length),
            )
            for name, physical, repetition, converted, length in leaves
        ]

    def codecs(self):
        return [
            codec
            for (codec,) in self.query("SELECT compression FROM parquet_metadata(?)")
        ]

    def column(self, name):
        select = {
            # Microseconds since the epoch: the whole timestamp, exactly.
            "int96_field": "epoch_us(int96_field)",
        }.get(name, name)
        values = [
            value
            for (value,) in self.query(
                f"SELECT {select} FROM read_parquet(?, file_row_number=true"
                f"{self.options}) ORDER BY file_row_number"
            )
        ]
        if name == "int32_field":
            return [
                ((t.hour * 60 + t.minute) * 60 + t.second) * 1000
                + t.microsecond // 1000
                for t in values
            ]
        if name == "float_field":
            return [float_bits(value) for value in values]
        if name == "double_field":
            return [double_bits(value) for value in values]
        return values

    def expected(self, name):
        if name == "int96_field":
            # Microseconds: the nanoseconds of the day cut to whole ones.
            return [
                days * 86_400 * 10**6 + nanoseconds // 1000
                for days, nanoseconds in map(int96_timestamp, EXPECTED[name])
            ]
        return EXPECTED[name]


class FastParquet:
    """fastparquet reads TIME_MILLIS as a millisecond timedelta and INT96 as
    datetime64[ns], and fixed-length bytes as numpy bytes."""

    name = "fastparquet"

    def __init__(self, path):
        self.file = fastparquet.ParquetFile(str(path))

    def schema(self):
        from fastparquet import parquet_thrift as thrift

        root, *leaves = self.file.schema.schema_elements
        assert root.name == "schema" and root.num_children == 8

        def name_of(enum, value):
            return None if value is None else enum._VALUES_TO_NAMES[value]

        return [
            (
                leaf.name,
                name_of(thrift.Type, leaf.type),
                name_of(thrift.FieldRepetitionType, leaf.repetition_type),
                name_of(thrift.ConvertedType, leaf.converted_type),
                leaf.type_length,
            )
            for leaf in leaves
        ]

    def codecs(self):
        from fastparquet import parquet_thrift as thrift

        return [
            thrift.CompressionCodec._VALUES_TO_NAMES[c.meta_data.codec]
            for group in self.file.row_groups
            for c in group.columns
        ]

    def column(self, name):
        series = self.file.to_pandas(columns=[name])[name]
        if name in ("int32_field", "int96_field"):
            return [int(v) for v in series.to_numpy().view("i8")]
        if name == "float_field":
            return [float_bits(value) for value in series]
        if name == "double_field":
            return [double_bits(value) for value in series]
        return series.tolist()

    def expected(self, name):
        if name == "int96_field":
            # The words stand for days around 4713 BC, far outside the
            # range of datetime64[ns] (1677 to 2262): the conversion wraps
            # in 64-bit arithmetic, and what it must give is the timestamp
            # in nanoseconds modulo 2**64.
            return [
                (days * 86_400 * 10**9 + nanoseconds + 2**63) % 2**64 - 2**63
                for days, nanoseconds in map(int96_timestamp, EXPECTED[name])
            ]
        return EXPECTED[name]


READERS = [DuckDB, FastParquet]


def assert_every_row(reader, name):
    """Every row of the column as the reader reads it against what the file
    must hold."""
    values = reader.column(name)
    expected = reader.expected(name)
    assert len(values) == len(expected)
    mismatches = [
        (i, value, want)
        for i, (value, want) in enumerate(zip(values, expected, strict=False))
        if value != want
    ]
    assert not mismatches, f"{len(mismatches)} rows differ, first {mismatches[:3]}"

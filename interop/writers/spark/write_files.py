"""Writes the example columns with Apache Spark's Parquet writer
(DataFrameWriter.parquet), in local mode, one file per setting.

Usage: write_files.py OUTDIR

Spark has no INT96 column of its own but timestamps, no fixed-length bytes
but decimals and no time of day: flba_field goes out as BINARY, int32_field
as a plain INT, and int96_field as BINARY holding the twelve bytes, except in
the timestamp files, where it is the timestamp the example's INT96 stands for
(nanoseconds of the day, then the Julian day: instants of 4714 and 4713 BC)
cut to Spark's microseconds, and written as spark.sql.parquet.
outputTimestampType says: INT96, or INT64 TIMESTAMP(MICROS or MILLIS). Those
instants are older than 1582, so the rebase modes show: CORRECTED writes
them as they are, LEGACY moves them to the Julian calendar's day of the same
date, as Spark 2 did. Each write makes a folder of part files; one partition
gives one file, which is moved to its name. Spark's files are not the same
bytes from run to run (the order of a chunk's encodings changes between
JVMs), so the corpus check compares what they hold.

Another Spark release's folder runs this file with its own writer name
(main(writer=...)).
"""

import glob
import os
import shutil
import sys
import tempfile

import pyspark
from pyspark.sql import SparkSession
from pyspark.sql import functions as F
from pyspark.sql import types as T

from interop.writers.manifest import write_manifest

SCHEMA = T.StructType(
    [
        T.StructField("boolean_field", T.BooleanType(), False),
        T.StructField("int32_field", T.IntegerType(), False),
        T.StructField("int64_field", T.ArrayType(T.LongType(), False), False),
        T.StructField("int96_field", T.BinaryType(), False),
        T.StructField("float_field", T.FloatType(), False),
        T.StructField("double_field", T.DoubleType(), False),
        T.StructField("ba_field", T.BinaryType(), True),
        T.StructField("flba_field", T.BinaryType(), False),
    ]
)


def row(i):
    import struct

    return (
        i % 2 == 0,
        i,
        [2 * i * 10**12, (2 * i + 1) * 10**12],
        bytearray(struct.pack("<3I", i, i + 1, i + 2)),
        struct.unpack(
            "<f",
            struct.pack(
                "<f", i * struct.unpack("<f", struct.pack("<I", 0x3F8CCCCD))[0]
            ),
        )[0],
        i * 1.1111111,
        bytearray(b"parquet%03d" % i) if i % 2 == 0 else None,
        bytearray([i % 256] * 10),
    )


# The example's INT96 value of row i: nanoseconds of the day i + (i + 1) * 2^32,
# Julian day i + 2; Spark's timestamps count microseconds from 1970-01-01,
# Julian day 2440588.
UNIX_EPOCH_JULIAN_DAY = 2440588


def int96_micros(i):
    return (i + 2 - UNIX_EPOCH_JULIAN_DAY) * 86400 * 10**6 + (
        (i + 1) * 2**32 + i
    ) // 1000


def julian_day_number(year, month, day, julian):
    """The day number of a date (astronomical year: 1 BC is 0) in the
    Julian calendar or the proleptic Gregorian one."""
    a = (14 - month) // 12
    y, m = year + 4800 - a, month + 12 * a - 3
    days = day + (153 * m + 2) // 5 + 365 * y + y // 4
    return days - 32083 if julian else days - y // 100 + y // 400 - 32045


def gregorian_date(number):
    """The proleptic Gregorian date of a day number."""
    a = number + 32044
    b = (4 * a + 3) // 146097
    c = a - 146097 * b // 4
    d = (4 * c + 3) // 1461
    e = c - 1461 * d // 4
    m = (5 * e + 2) // 153
    return (
        100 * b + d - 4800 + m // 10,
        m + 3 - 12 * (m // 10),
        e - (153 * m + 2) // 5 + 1,
    )


def legacy_days_moved():
    """How far Spark's LEGACY rebase moves the example's instants: each
    proleptic Gregorian date becomes the Julian calendar's day of the same
    year, month and day (the hybrid calendar of Spark 2 is Julian before
    1582-10-15). The same for every row, or the manifest could not say it in
    one number."""
    moved = set()
    for i in range(500):
        number = i + 2
        moved.add(julian_day_number(*gregorian_date(number), julian=True) - number)
    (days,) = moved
    return days


CODECS = ["uncompressed", "snappy", "gzip", "lz4", "lz4_raw", "zstd"]
NO_DICTIONARY = {"parquet.enable.dictionary": "false"}
V2 = {"parquet.writer.version": "v2"}
SMALL = {
    "parquet.page.size": "1024",
    "parquet.block.size": "1024",
    "parquet.page.row.count.limit": "20",
}
# At most 1 kB a filter: the default (1 MB each) would make a 7 MB file.
BLOOM = {
    "parquet.bloom.filter.enabled": "true",
    "parquet.bloom.filter.max.bytes": "1024",
}
LEGACY = {"spark.sql.parquet.writeLegacyFormat": "true"}


def timestamps(output, rebase):
    """Spark's settings for int96_field written as a timestamp."""
    mode = (
        "spark.sql.parquet.int96RebaseModeInWrite"
        if output == "INT96"
        else "spark.sql.parquet.datetimeRebaseModeInWrite"
    )
    return {"spark.sql.parquet.outputTimestampType": output, mode: rebase}


# (file name, codec, encoding asked for, page version, settings)
FILES = (
    [(f"{codec}.default.v1.parquet", codec, "default", "1", {}) for codec in CODECS]
    + [
        (
            "snappy.plain.v1.no-dictionary.parquet",
            "snappy",
            "PLAIN",
            "1",
            NO_DICTIONARY,
        ),
        ("snappy.default.v2.parquet", "snappy", "default", "2", V2),
        (
            "snappy.plain.v2.no-dictionary.parquet",
            "snappy",
            "PLAIN",
            "2",
            {**V2, **NO_DICTIONARY},
        ),
        (
            "snappy.default.v1.small-pages-and-row-groups.parquet",
            "snappy",
            "default",
            "1",
            SMALL,
        ),
        (
            "snappy.default.v2.small-pages-and-row-groups.parquet",
            "snappy",
            "default",
            "2",
            {**V2, **SMALL},
        ),
        ("snappy.default.v1.bloom-filters.parquet", "snappy", "default", "1", BLOOM),
        ("snappy.default.v1.legacy-format.parquet", "snappy", "default", "1", LEGACY),
    ]
    + [
        (
            f"snappy.default.v1.{name}.parquet",
            "snappy",
            "default",
            "1",
            timestamps(output, rebase),
        )
        for name, output, rebase in [
            ("int96", "INT96", "CORRECTED"),
            ("int96-legacy-rebase", "INT96", "LEGACY"),
            ("timestamp-micros", "TIMESTAMP_MICROS", "CORRECTED"),
            ("timestamp-micros-legacy-rebase", "TIMESTAMP_MICROS", "LEGACY"),
            ("timestamp-millis", "TIMESTAMP_MILLIS", "CORRECTED"),
        ]
    ]
    + [
        (
            "snappy.default.v1.timestamp-ntz-legacy-rebase.parquet",
            "snappy",
            "default",
            "1",
            {
                "spark.sql.timestampType": "TIMESTAMP_NTZ",
                "spark.sql.parquet.datetimeRebaseModeInWrite": "LEGACY",
            },
        )
    ]
)

COLUMNS = {
    "int32_field": "REQUIRED INT32 without TIME_MILLIS (Spark has no time of day)",
    "int64_field": "REQUIRED LIST of a required element (three-level; two-level with "
    "writeLegacyFormat)",
    "int96_field": "REQUIRED BYTE_ARRAY holding the twelve bytes (a Spark timestamp "
    "holds microseconds)",
    "flba_field": "REQUIRED BYTE_ARRAY holding the ten bytes (Spark writes "
    "fixed-length bytes only for decimals)",
}
STAND_INS = {"int96_field": "BYTE_ARRAY", "flba_field": "BYTE_ARRAY"}


def int96_as_timestamp(settings):
    """What a timestamp file's manifest says of int96_field (its columns,
    stand-ins and timestamps), or None for a file that writes its twelve
    bytes."""
    ntz = settings.get("spark.sql.timestampType") == "TIMESTAMP_NTZ"
    output = (
        "TIMESTAMP_NTZ"
        if ntz
        else settings.get("spark.sql.parquet.outputTimestampType")
    )
    if output is None:
        return None
    unit = "MILLIS" if output == "TIMESTAMP_MILLIS" else "MICROS"
    physical = (
        "INT96"
        if output == "INT96"
        else f"INT64 TIMESTAMP({unit}, {'local' if ntz else 'UTC'})"
    )
    text = (
        f"REQUIRED {physical}: the example's instant cut to "
        f"{'milliseconds' if unit == 'MILLIS' else 'microseconds'}"
    )
    timestamp = {"unit": unit, "days_moved": 0}
    marker = (
        "org.apache.spark.legacyINT96"
        if output == "INT96"
        else "org.apache.spark.legacyDateTime"
    )
    if "LEGACY" in settings.values() and ntz:
        # Spark rebases no TIMESTAMP_NTZ, yet marks the footer all the same.
        text += (
            f", not moved by the LEGACY rebase, though the footer is marked {marker}"
        )
    elif "LEGACY" in settings.values():
        timestamp["days_moved"] = legacy_days_moved()
        text += (
            f", moved {-timestamp['days_moved']} days back by the LEGACY rebase "
            f"(the Julian calendar's day of the same date), the footer marked {marker}"
        )
    if output == "INT96" and timestamp["days_moved"]:
        text += (
            "; before Julian day 0 as the next day and a negative time of day "
            "(Spark divides towards zero)"
        )
    stand_ins = {"flba_field": "BYTE_ARRAY"}
    if output != "INT96":
        stand_ins["int96_field"] = "INT64"
    return {**COLUMNS, "int96_field": text}, stand_ins, {"int96_field": timestamp}


def main(writer="spark"):
    if len(sys.argv) != 2:
        raise SystemExit("usage: write_files.py OUTDIR")
    out = sys.argv[1]
    spark = (
        SparkSession.builder.master("local[1]")
        .appName("interop-writer")
        .config("spark.ui.enabled", "false")
        .config("spark.sql.session.timeZone", "UTC")
        .getOrCreate()
    )
    spark.sparkContext.setLogLevel("OFF")
    frame = spark.createDataFrame([row(i) for i in range(500)], SCHEMA).coalesce(1)
    # The same rows with int96_field the instant it stands for, made from
    # microseconds (a Python datetime cannot hold a year BC).
    micros_schema = T.StructType(
        [
            T.StructField("int96_field", T.LongType(), False)
            if field.name == "int96_field"
            else field
            for field in SCHEMA.fields
        ]
    )
    timestamp_frame = (
        spark.createDataFrame(
            [row(i)[:3] + (int96_micros(i),) + row(i)[4:] for i in range(500)],
            micros_schema,
        )
        .withColumn("int96_field", F.expr("timestamp_micros(int96_field)"))
        .coalesce(1)
    )
    # And as a TIMESTAMP_NTZ (a local date and time), the same fields in UTC.
    ntz_frame = timestamp_frame.withColumn(
        "int96_field", F.col("int96_field").cast("timestamp_ntz")
    )
    scratch = tempfile.mkdtemp()
    entries = []
    try:
        for name, codec, encoding, version, settings in FILES:
            as_timestamp = int96_as_timestamp(settings)
            chosen = (
                frame
                if as_timestamp is None
                else ntz_frame
                if "spark.sql.timestampType" in settings
                else timestamp_frame
            )
            output = chosen.write.option("compression", codec)
            for key, value in settings.items():
                if key.startswith("spark."):
                    spark.conf.set(key, value)
                else:
                    output = output.option(key, value)
            folder = os.path.join(scratch, name)
            output.parquet(folder)
            for key in settings:
                if key.startswith("spark."):
                    spark.conf.unset(key)
            (part,) = glob.glob(os.path.join(folder, "part-*.parquet"))
            shutil.move(part, os.path.join(out, name))
            entry = {
                "file": name,
                "codec": codec.upper(),
                "encoding": encoding,
                "page_version": version,
                "settings": settings,
                "columns": COLUMNS,
                "missing": [],
                "stand_ins": STAND_INS,
            }
            if as_timestamp is not None:
                entry["columns"], entry["stand_ins"], entry["timestamps"] = as_timestamp
            entries.append(entry)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        spark.stop()
    write_manifest(
        out,
        writer,
        pyspark.__version__,
        "DataFrame.coalesce(1).write.option(compression, ...).parquet(folder), local "
        "mode",
        entries,
    )
    # Not the same bytes from run to run: what the files hold is compared.
    import json

    path = os.path.join(out, "manifest.json")
    manifest = json.load(open(path))
    manifest["reproducible"] = False
    with open(path, "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()

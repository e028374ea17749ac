"""Writes the example columns with Apache Spark's Parquet writer
(DataFrameWriter.parquet), in local mode, one file per setting.

Usage: write_files.py OUTDIR

Spark has no INT96 column of its own but timestamps (microseconds, which
cannot hold the example's nanoseconds), no fixed-length bytes but decimals
and no time of day: int96_field and flba_field go out as BINARY, int32_field
as a plain INT. Each write makes a folder of part files; one partition gives
one file, which is moved to its name. Spark's files are not the same bytes
from run to run (the order of a chunk's encodings changes between JVMs), so
the corpus check compares what they hold.
"""
import glob
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from manifest import write_manifest  # noqa: E402  (the writers' shared module)

import pyspark
from pyspark.sql import SparkSession
from pyspark.sql import types as T

SCHEMA = T.StructType([
    T.StructField("boolean_field", T.BooleanType(), False),
    T.StructField("int32_field", T.IntegerType(), False),
    T.StructField("int64_field", T.ArrayType(T.LongType(), False), False),
    T.StructField("int96_field", T.BinaryType(), False),
    T.StructField("float_field", T.FloatType(), False),
    T.StructField("double_field", T.DoubleType(), False),
    T.StructField("ba_field", T.BinaryType(), True),
    T.StructField("flba_field", T.BinaryType(), False),
])


def row(i):
    import struct
    return (i % 2 == 0, i, [2 * i * 10**12, (2 * i + 1) * 10**12],
            bytearray(struct.pack("<3I", i, i + 1, i + 2)),
            struct.unpack("<f", struct.pack("<f", i * struct.unpack(
                "<f", struct.pack("<I", 0x3F8CCCCD))[0]))[0],
            i * 1.1111111,
            bytearray(b"parquet%03d" % i) if i % 2 == 0 else None,
            bytearray([i % 256] * 10))


CODECS = ["uncompressed", "snappy", "gzip", "lz4", "lz4_raw", "zstd"]
NO_DICTIONARY = {"parquet.enable.dictionary": "false"}
V2 = {"parquet.writer.version": "v2"}
SMALL = {"parquet.page.size": "1024", "parquet.block.size": "1024",
         "parquet.page.row.count.limit": "20"}
# At most 1 kB a filter: the default (1 MB each) would make a 7 MB file.
BLOOM = {"parquet.bloom.filter.enabled": "true", "parquet.bloom.filter.max.bytes": "1024"}
LEGACY = {"spark.sql.parquet.writeLegacyFormat": "true"}

# (file name, codec, encoding asked for, page version, settings)
FILES = [(f"{codec}.default.v1.parquet", codec, "default", "1", {}) for codec in CODECS] + [
    ("snappy.plain.v1.no-dictionary.parquet", "snappy", "PLAIN", "1", NO_DICTIONARY),
    ("snappy.default.v2.parquet", "snappy", "default", "2", V2),
    ("snappy.plain.v2.no-dictionary.parquet", "snappy", "PLAIN", "2", {**V2, **NO_DICTIONARY}),
    ("snappy.default.v1.small-pages-and-row-groups.parquet", "snappy", "default", "1", SMALL),
    ("snappy.default.v2.small-pages-and-row-groups.parquet", "snappy", "default", "2", {**V2, **SMALL}),
    ("snappy.default.v1.bloom-filters.parquet", "snappy", "default", "1", BLOOM),
    ("snappy.default.v1.legacy-format.parquet", "snappy", "default", "1", LEGACY),
]

COLUMNS = {
    "int32_field": "REQUIRED INT32 without TIME_MILLIS (Spark has no time of day)",
    "int64_field": "REQUIRED LIST of a required element (three-level; two-level with writeLegacyFormat)",
    "int96_field": "REQUIRED BYTE_ARRAY holding the twelve bytes (a Spark timestamp holds microseconds)",
    "flba_field": "REQUIRED BYTE_ARRAY holding the ten bytes (Spark writes fixed-length bytes only for decimals)",
}
STAND_INS = {"int96_field": "BYTE_ARRAY", "flba_field": "BYTE_ARRAY"}


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: write_files.py OUTDIR")
    out = sys.argv[1]
    spark = (SparkSession.builder.master("local[1]").appName("interop-writer")
             .config("spark.ui.enabled", "false")
             .config("spark.sql.session.timeZone", "UTC")
             .getOrCreate())
    spark.sparkContext.setLogLevel("OFF")
    frame = spark.createDataFrame([row(i) for i in range(500)], SCHEMA).coalesce(1)
    scratch = tempfile.mkdtemp()
    entries = []
    try:
        for name, codec, encoding, version, settings in FILES:
            writer = frame.write.option("compression", codec)
            for key, value in settings.items():
                if key.startswith("spark."):
                    spark.conf.set(key, value)
                else:
                    writer = writer.option(key, value)
            folder = os.path.join(scratch, name)
            writer.parquet(folder)
            for key in settings:
                if key.startswith("spark."):
                    spark.conf.unset(key)
            (part,) = glob.glob(os.path.join(folder, "part-*.parquet"))
            shutil.move(part, os.path.join(out, name))
            entries.append({"file": name, "codec": codec.upper().replace("UNCOMPRESSED", "UNCOMPRESSED"),
                            "encoding": encoding, "page_version": version,
                            "settings": settings, "columns": COLUMNS, "missing": [],
                            "stand_ins": STAND_INS})
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        spark.stop()
    write_manifest(out, "spark", pyspark.__version__,
                   "DataFrame.coalesce(1).write.option(compression, ...).parquet(folder), local mode",
                   entries)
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

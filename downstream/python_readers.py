"""The downstream readers that run in Python: the reference (pyarrow, the
pinned wheel's own libparquet), DuckDB, polars and Spark (its vectorized
reader, and parquet-java's record reader under it). Each read() gives
{column: [values]} for values.canonical; timestamps become whole
microseconds inside each engine, since the example's INT96 values lie in
4713 BC, before any Python datetime."""

import os

import pyarrow as pa
import pyarrow.parquet as pq

from downstream import values


def arrow_columns(table):
    """{column: [values]} of a pyarrow table, times and timestamps as whole
    microseconds."""
    columns = {}
    for field, column in zip(table.schema, table.columns, strict=True):
        kind = field.type
        if (
            pa.types.is_timestamp(kind)
            or pa.types.is_duration(kind)
            or pa.types.is_time(kind)
        ):
            width = pa.int32() if pa.types.is_time32(kind) else pa.int64()
            columns[field.name] = [
                values.micros(v, kind.unit) for v in column.cast(width).to_pylist()
            ]
        else:
            columns[field.name] = column.to_pylist()
    return columns


class Reference:
    name = "pyarrow"
    version = pa.__version__

    def read(self, path):
        # INT96 as microseconds: in nanoseconds the example's 4713 BC
        # wraps around 64 bits.
        return arrow_columns(pq.read_table(path, coerce_int96_timestamp_unit="us"))


class DuckDB:
    name = "duckdb"

    def __init__(self):
        import duckdb

        self.version = duckdb.__version__
        self.connection = duckdb.connect()

    def read(self, path):
        described = self.connection.execute(
            "DESCRIBE SELECT * FROM read_parquet(?)", [path]
        ).fetchall()
        selects = []
        for name, kind, *_ in described:
            quoted = '"' + name.replace('"', '""') + '"'
            if kind.startswith("TIMESTAMP") and kind.endswith("_NS"):
                selects.append(f"epoch_ns({quoted}) // 1000")
            elif kind == "INTERVAL":
                # Months, days and milliseconds, as the format's INTERVAL
                # holds them (a Python timedelta would fold months in).
                selects.append(
                    f"[datepart('year', {quoted}) * 12 + datepart('month', {quoted}),"
                    f" datepart('day', {quoted}), (datepart('hour', {quoted}) * 60"
                    f" + datepart('minute', {quoted})) * 60000"
                    f" + datepart('millisecond', {quoted})]"
                )
            elif kind.startswith("TIMESTAMP"):
                selects.append(f"epoch_us({quoted})")
            else:
                selects.append(quoted)
        rows = self.connection.execute(
            f"SELECT {', '.join(selects)} FROM read_parquet(?)", [path]
        ).fetchall()
        return {
            name: [row[i] for row in rows] for i, (name, *_) in enumerate(described)
        }


class Polars:
    name = "polars"

    def __init__(self):
        import polars

        self.pl = polars
        self.version = polars.__version__

    def read(self, path):
        pl = self.pl
        frame = pl.read_parquet(path)
        columns = {}
        for name, dtype in frame.schema.items():
            series = frame[name]
            if isinstance(dtype, pl.Datetime) or isinstance(dtype, pl.Duration):
                divisor = {"ns": 1000, "us": 1, "ms": 1}[dtype.time_unit]
                factor = 1000 if dtype.time_unit == "ms" else 1
                series = (series.cast(pl.Int64) * factor) // divisor
            elif dtype == pl.Time:
                series = series.cast(pl.Int64) // 1000
            columns[name] = series.to_list()
        return columns


class Spark:
    """One local session for the whole run; vectorized=False makes Spark
    read through parquet-java's record reader (parquet-mr's RecordReader
    with Spark's converters)."""

    session = None

    def __init__(self, vectorized):
        import pyspark

        self.version = pyspark.__version__
        self.vectorized = vectorized
        self.name = "spark-vectorized" if vectorized else "spark-parquet-mr"
        if Spark.session is None:
            from pyspark.sql import SparkSession

            os.environ.setdefault("TZ", "UTC")
            Spark.session = (
                SparkSession.builder.master("local[1]")
                .appName("downstream-readers")
                .config("spark.ui.enabled", "false")
                .config("spark.sql.session.timeZone", "UTC")
                .config("spark.driver.memory", "1g")
                .config("spark.sql.shuffle.partitions", "1")
                .getOrCreate()
            )
            Spark.session.sparkContext.setLogLevel("OFF")

    def read(self, path):
        from pyspark.sql import functions as F
        from pyspark.sql import types as T

        spark = Spark.session
        spark.conf.set(
            "spark.sql.parquet.enableVectorizedReader",
            "true" if self.vectorized else "false",
        )
        frame = spark.read.parquet(path)
        selects = []
        for field in frame.schema.fields:
            column = F.col(f"`{field.name}`")
            if isinstance(field.dataType, (T.TimestampType, T.TimestampNTZType)):
                column = F.unix_micros(column.cast("timestamp"))
            selects.append(column.alias(field.name))
        rows = frame.select(*selects).collect()
        return {
            field.name: [row[i] for row in rows]
            for i, field in enumerate(frame.schema.fields)
        }


def message_of(error):
    """The first line of a reader's error, without a JVM's stack: for an
    error of the JVM, the innermost cause's."""
    java = getattr(error, "java_exception", None)
    if java is not None:
        while java.getCause() is not None:
            java = java.getCause()
        error = java.toString()
    text = str(error).strip() or type(error).__name__
    for line in text.splitlines():
        line = line.strip()
        if line:
            return line[:300]
    return text[:300]

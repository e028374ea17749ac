"""The values the logical-type and nested cases of the capability check
write, row by row, as the independent readers give them back: each rule
mirrors the one its case writes by (capabilities/features/logical_types.cc
and nested_columns.cc say each in words at their top).

A rule gives the column's type as DuckDB names it, the SQL that brings
DuckDB's value to an exact Python one (times and timestamps to integers in
their unit, intervals to their three fields), the value of row i in that
form, and, for a file DuckDB cannot open, the value as fastparquet gives it.
"""

import collections
import decimal
import json
import uuid

import duckdb

FEATURES = {"logical-type", "nested"}
DUCKDB = f"DuckDB {duckdb.__version__}"

Rule = collections.namedtuple(
    "Rule", "duckdb_type sql value fastparquet", defaults=(None,)
)


def logical(value):
    """Every logical-type column is optional and null where i % 9 == 4."""
    return lambda i: None if i % 9 == 4 else value(i)


def unscaled(value, scale):
    return lambda i: decimal.Decimal(value(i)).scaleb(-scale)


def string(i):
    return ("é" if i % 3 == 0 else "s") + str(i)


def enum(i):
    return ["CLUBS", "DIAMONDS", "HEARTS", "SPADES"][i % 4]


def json_text(i):
    return f'{{"row": {i}}}' if i % 2 == 0 else f'[{i}, "é"]'


def bson(i):
    return (
        b"\x0c\x00\x00\x00\x10i\x00"
        + ((i - 100) * 1000).to_bytes(4, "little", signed=True)
        + b"\x00"
    )


def uuid_bytes(i):
    return bytes((i + 16 * k) % 256 for k in range(16))


# TIME and TIMESTAMP: the SQL gives whole units since midnight or the epoch.
# DuckDB holds TIME WITH TIME ZONE in microseconds: a time in nanoseconds
# adjusted to UTC comes back cut to whole microseconds.
MICROS_OF_TIME = "epoch_us({c}::TIME)"

LOGICAL_TYPE = {
    # logical-type.strings
    "string": Rule("VARCHAR", "{c}", logical(string), logical(string)),
    "enum": Rule("VARCHAR", "{c}", logical(enum), logical(lambda i: enum(i).encode())),
    "json": Rule(
        "JSON", "{c}", logical(json_text), logical(lambda i: json.loads(json_text(i)))
    ),
    "bson": Rule("BLOB", "{c}", logical(bson), logical(bson)),
    "uuid": Rule(
        "UUID",
        "{c}",
        logical(lambda i: uuid.UUID(bytes=uuid_bytes(i))),
        logical(uuid_bytes),
    ),
    # logical-type.float16: exact in a half, and so in DuckDB's FLOAT
    "float16": Rule("FLOAT", "{c}", logical(lambda i: (i - 100) * 0.25)),
    # logical-type.decimals
    "decimal_int32": Rule(
        "DECIMAL(9,2)", "{c}", logical(unscaled(lambda i: (i - 100) * 1234567, 2))
    ),
    "decimal_int64": Rule(
        "DECIMAL(18,3)",
        "{c}",
        logical(unscaled(lambda i: (i - 100) * 9_000_000_000_000_000, 3)),
    ),
    "decimal_flba": Rule(
        "DECIMAL(22,2)",
        "{c}",
        logical(unscaled(lambda i: (i - 100) * 90_000_000_000_000_000, 2)),
    ),
    "decimal_byte_array": Rule(
        "DECIMAL(30,3)", "{c}", logical(unscaled(lambda i: (i - 100) * 7777, 3))
    ),
    # logical-type.dates-and-times
    "date": Rule("DATE", "{c} - DATE '1970-01-01'", logical(lambda i: (i - 100) * 400)),
    "time_millis_utc": Rule(
        "TIME WITH TIME ZONE", MICROS_OF_TIME, logical(lambda i: i * 431_999 * 1000)
    ),
    "time_millis_local": Rule(
        "TIME", "epoch_us({c})", logical(lambda i: i * 431_999 * 1000)
    ),
    "time_micros_utc": Rule(
        "TIME WITH TIME ZONE", MICROS_OF_TIME, logical(lambda i: i * 431_999_999)
    ),
    "time_micros_local": Rule(
        "TIME", "epoch_us({c})", logical(lambda i: i * 431_999_999)
    ),
    "time_nanos_utc": Rule(
        "TIME WITH TIME ZONE",
        MICROS_OF_TIME,
        logical(lambda i: i * 431_999_999_999 // 1000),
    ),
    "time_nanos_local": Rule(
        "TIME_NS", "epoch_ns({c})", logical(lambda i: i * 431_999_999_999)
    ),
    "timestamp_millis_utc": Rule(
        "TIMESTAMP WITH TIME ZONE",
        "epoch_ms({c})",
        logical(lambda i: (i - 100) * 31_536_000_000),
    ),
    "timestamp_millis_local": Rule(
        "TIMESTAMP", "epoch_ms({c})", logical(lambda i: (i - 100) * 31_536_000_000)
    ),
    "timestamp_micros_utc": Rule(
        "TIMESTAMP WITH TIME ZONE",
        "epoch_us({c})",
        logical(lambda i: (i - 100) * 31_536_000_000_000),
    ),
    "timestamp_micros_local": Rule(
        "TIMESTAMP", "epoch_us({c})", logical(lambda i: (i - 100) * 31_536_000_000_000)
    ),
    "timestamp_nanos_utc": Rule(
        "TIMESTAMPTZ_NS",
        "epoch_ns({c})",
        logical(lambda i: (i - 100) * 31_536_000_000_000_000),
    ),
    "timestamp_nanos_local": Rule(
        "TIMESTAMP_NS",
        "epoch_ns({c})",
        logical(lambda i: (i - 100) * 31_536_000_000_000_000),
    ),
    # logical-type.integers
    "int8": Rule("TINYINT", "{c}", logical(lambda i: i - 100)),
    "int16": Rule("SMALLINT", "{c}", logical(lambda i: i * 300 - 30_000)),
    "int32": Rule("INTEGER", "{c}", logical(lambda i: i * 20_000_000 - 2_000_000_000)),
    "int64": Rule(
        "BIGINT", "{c}", logical(lambda i: (i - 100) * 90_000_000_000_000_000)
    ),
    "uint8": Rule("UTINYINT", "{c}", logical(lambda i: i + 56)),
    "uint16": Rule("USMALLINT", "{c}", logical(lambda i: i * 329)),
    "uint32": Rule("UINTEGER", "{c}", logical(lambda i: i * 21_000_000)),
    "uint64": Rule("UBIGINT", "{c}", logical(lambda i: i * 92_000_000_000_000_000)),
    # logical-type.interval: months, days and milliseconds; DuckDB carries
    # years in the months and the milliseconds as hours, minutes and
    # microseconds.
    "interval": Rule(
        "INTERVAL",
        "CASE WHEN {c} IS NOT NULL THEN "
        "[datepart('year', {c}) * 12 + datepart('month', {c}), "
        "datepart('day', {c}), datepart('hour', {c}) * 3600000000 + "
        "datepart('minute', {c}) * 60000000 + datepart('microseconds', {c})] "
        "END",
        logical(lambda i: [i, i * 2, i * 1000 * 1000]),
    ),
}


def numbers(i):
    """nested.three-level-list and nested.many-pages-*."""
    if i % 7 == 3:
        return None
    if i % 7 == 5:
        return []
    return [None if (i + j) % 5 == 0 else i * 10 + j for j in range(i % 4 + 1)]


def attributes(i):
    """nested.map, as its entries in order."""
    if i % 6 == 4:
        return None
    if i % 6 == 1:
        return []
    return [
        {"key": f"k{j}", "value": None if (i + j) % 4 == 0 else i * 100 + j}
        for j in range(i % 3 + 1)
    ]


def matrix(i):
    """nested.list-of-lists."""
    if i % 11 == 7:
        return None
    if i % 11 == 9:
        return []

    def inner(j):
        if (i + j) % 7 == 2:
            return None
        if (i + j) % 7 == 4:
            return []
        return [
            None if (i + j + k) % 6 == 5 else i * 100 + j * 10 + k
            for k in range((i + j) % 3 + 1)
        ]

    return [inner(j) for j in range(i % 3 + 1)]


def outer(i):
    """nested.struct-in-struct."""
    if i % 5 == 4:
        return None
    inner = (
        None
        if i % 7 == 2
        else {"y": None if i % 4 == 0 else i * 1_000_000_007, "name": f"n{i}"}
    )
    return {"x": None if i % 3 == 1 else i * 3 - 7, "inner": inner}


NESTED = {
    "numbers": Rule("INTEGER[]", "{c}", numbers),
    # map_entries keeps the entries' order, which a dict would not show.
    "attributes": Rule("MAP(VARCHAR, BIGINT)", "map_entries({c})", attributes),
    "matrix": Rule("INTEGER[][]", "{c}", matrix),
    "outer": Rule(
        'STRUCT(x INTEGER, "inner" STRUCT(y BIGINT, "name" VARCHAR))', "{c}", outer
    ),
}

RULES = {"logical-type": LOGICAL_TYPE, "nested": NESTED}

# Columns whose type has no order in the format, hence no statistics.
UNORDERED = {"interval"}

# Files DuckDB cannot open, by case, and why.
DUCKDB_CANNOT_OPEN = {
    "logical-type.strings": (
        f'{DUCKDB} refuses the whole file, "Unsupported converted type '
        '(20)": it has no BSON'
    ),
}

# Columns fastparquet, where it reads in DuckDB's stead, gives otherwise.
FASTPARQUET_DISAGREES = {
    "bson": (
        "fastparquet decodes BSON only through pymongo's bson module, "
        "which the test venv does not have"
    ),
    "uuid": (
        "fastparquet returns FIXED_LEN_BYTE_ARRAY values as numpy "
        "fixed-width bytes, which drop trailing zero bytes: row 16's "
        "UUID, ending in 00, reads as 15 bytes"
    ),
}


def column_names(case):
    """The case's columns, as its details name them ("name TYPE")."""
    return [column.split(" ", 1)[0] for column in case["details"]["columns"]]


def rule_of(case, name):
    rules = RULES.get(case["feature"], {})
    assert name in rules, f"no value rule here for {case['feature']} {name}"
    return rules[name]


def duckdb_values(reader, case, name):
    """The column's type as DuckDB reads it, and its rows in the rule's
    form."""
    rule = rule_of(case, name)
    ((kind,),) = reader.connection.execute(
        f'SELECT typeof("{name}") FROM read_parquet(?{reader.options}) LIMIT 1',
        [reader.path],
    ).fetchall()
    sql = rule.sql.format(c=f'"{name}"')
    values = [
        value
        for (value,) in reader.connection.execute(
            f"SELECT {sql} FROM read_parquet(?, file_row_number=true"
            f"{reader.options}) ORDER BY file_row_number",
            [reader.path],
        ).fetchall()
    ]
    return kind, values


def fastparquet_values(path, case, name):
    import fastparquet

    series = fastparquet.ParquetFile(str(path)).to_pandas(columns=[name])[name]
    return [
        None if value is None or value != value else value for value in series.tolist()
    ]


def assert_rows(case, name, values, form):
    """Every row against the rule, in the reader's form of it."""
    rule = rule_of(case, name)
    value = getattr(rule, form)
    assert value is not None, f"no {form} form of {name}'s rule"
    rows = case["details"].get("rows", len(values))
    assert len(values) == rows, f"{name}: {len(values)} rows, not {rows}"
    expected = [value(i) for i in range(rows)]
    mismatches = [
        (i, got, want)
        for i, (got, want) in enumerate(zip(values, expected, strict=False))
        if got != want
    ]
    assert not mismatches, (
        f"{name}: {len(mismatches)} rows differ, first {mismatches[:3]}"
    )

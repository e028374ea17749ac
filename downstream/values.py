"""What a file holds, in one form every downstream reader's values are
brought to, so that two readings compare with ==.

The form, by the column's Arrow type (as pyarrow reads the file's schema):
integers and booleans as they are, floats and doubles as the hex of the
double's bit pattern, bytes as hex, strings as text, dates as days since the epoch,
times of day and timestamps as whole microseconds (since midnight, since
the epoch: every reader holds at least that), durations as microseconds,
decimals as their text at the column's scale, lists as lists, structs as
dicts and maps as lists of [key, value] in the file's order."""

import datetime
import decimal
import math
import struct
import uuid

import pyarrow as pa

EPOCH = datetime.datetime(1970, 1, 1)
EPOCH_DATE = datetime.date(1970, 1, 1)
MICROSECOND = datetime.timedelta(microseconds=1)


class Micros(int):
    """A time or timestamp a reader gave already in microseconds."""


def micros(value, unit):
    """A count of the unit as whole microseconds (nanoseconds rounded down,
    as every reader that holds microseconds does); None and a Micros as
    they are."""
    if not isinstance(value, int) or isinstance(value, Micros):
        return value
    return {"s": value * 10**6, "ms": value * 1000, "us": value, "ns": value // 1000}[
        unit
    ]


def float_hex(value, fmt):
    if isinstance(value, float) and math.isnan(value):
        return "nan"
    return struct.pack("<" + fmt, value).hex()


def canonical(arrow_type, value):
    """One value of a column of that Arrow type, as any reader gave it."""
    if value is None:
        return None
    if isinstance(arrow_type, pa.BaseExtensionType):
        arrow_type = arrow_type.storage_type
    if pa.types.is_float16(arrow_type):
        # Readers without a half float give the two bytes, or a float.
        if isinstance(value, (bytes, bytearray, memoryview)):
            return struct.unpack("<e", bytes(value))[0].hex()
        return float(value).hex()
    if pa.types.is_float32(arrow_type) or pa.types.is_float64(arrow_type):
        # A float as the double it widens to exactly: a reader that gave a
        # nearby double (a rounded text, say) would pack to the same float.
        return float_hex(value, "d")
    if pa.types.is_boolean(arrow_type) or pa.types.is_integer(arrow_type):
        return value
    if pa.types.is_decimal(arrow_type):
        if not isinstance(value, decimal.Decimal):
            value = decimal.Decimal(value)
        return str(value.quantize(decimal.Decimal(1).scaleb(-arrow_type.scale)))
    if pa.types.is_date(arrow_type):
        if isinstance(value, datetime.date):
            return (value - EPOCH_DATE).days
        return value
    if pa.types.is_time(arrow_type):
        if isinstance(value, datetime.time):
            return (
                (value.hour * 60 + value.minute) * 60 + value.second
            ) * 10**6 + value.microsecond
        return value
    if pa.types.is_timestamp(arrow_type) or pa.types.is_duration(arrow_type):
        if isinstance(value, datetime.datetime):
            if value.tzinfo is not None:
                value = value.astimezone(datetime.UTC).replace(tzinfo=None)
            return (value - EPOCH) // MICROSECOND
        if isinstance(value, datetime.timedelta):
            return value // MICROSECOND
        return value
    if pa.types.is_string(arrow_type) or pa.types.is_large_string(arrow_type):
        if isinstance(value, (bytes, bytearray)):
            return bytes(value).decode("utf-8", "replace")
        return str(value)
    if (
        pa.types.is_binary(arrow_type)
        or pa.types.is_large_binary(arrow_type)
        or pa.types.is_fixed_size_binary(arrow_type)
    ):
        if isinstance(value, list) and len(value) == 3:
            # An INTERVAL as [months, days, milliseconds]; a null one's
            # parts are null.
            if None in value:
                return None
            return struct.pack("<3I", *value).hex()
        if isinstance(value, uuid.UUID):
            return value.bytes.hex()
        if isinstance(value, str):
            # A reader that shows bytes as text (a UUID's, or UTF-8).
            try:
                return uuid.UUID(value).bytes.hex()
            except ValueError:
                return value.encode("utf-8").hex()
        return bytes(value).hex()
    if pa.types.is_map(arrow_type):
        if isinstance(value, dict):
            if set(value) == {"key", "value"} and isinstance(value["key"], list):
                pairs = zip(value["key"], value["value"], strict=True)
            else:
                pairs = value.items()
        else:
            pairs = [
                (p["key"], p["value"]) if isinstance(p, dict) else p for p in value
            ]
        return [
            [canonical(arrow_type.key_type, k), canonical(arrow_type.item_type, v)]
            for k, v in pairs
        ]
    if (
        pa.types.is_list(arrow_type)
        or pa.types.is_large_list(arrow_type)
        or pa.types.is_fixed_size_list(arrow_type)
    ):
        return [canonical(arrow_type.value_type, v) for v in value]
    if pa.types.is_struct(arrow_type):
        if not isinstance(value, dict):
            value = value.asDict() if hasattr(value, "asDict") else dict(value)
        return {
            field.name: canonical(field.type, value.get(field.name))
            for field in arrow_type
        }
    return value


def canonical_columns(schema, columns):
    """{name: [values]} as a reader read them, brought to the one form."""
    return {
        field.name: [canonical(field.type, v) for v in columns.get(field.name, [])]
        for field in schema
        if field.name in columns
    }


def first_difference(schema, reference, read):
    """None when the reading is the reference, else what differs first."""
    for field in schema:
        name = field.name
        if name not in read:
            return f"{name}: not read"
        want, got = reference[name], read[name]
        if len(want) != len(got):
            return f"{name}: {len(got)} rows read of {len(want)}"
        for row, (w, g) in enumerate(zip(want, got, strict=False)):
            if w != g:
                return f"{name} row {row}: expected {w!r:.80}, read {g!r:.80}"
    return None

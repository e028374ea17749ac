"""The downstream readers' check (downstream/): that two readings of the same
values compare equal whatever form each reader gives them in, that a
different value is named by column and row, that the sample covers every
codec, encoding and column, and that the expected outcomes catch a new
refusal and one that went away. The readers themselves run in
`make readers`, outside the tests, as they take minutes to install."""

import datetime
import decimal
import json

import pytest

pa = pytest.importorskip("pyarrow")

from downstream import run_readers, values  # noqa: E402  (after pyarrow's skip)

UTC = datetime.UTC


@pytest.mark.parametrize(
    "arrow_type, one, other, different",
    [
        # A UTC timestamp as an aware datetime, a naive one and microseconds.
        (
            pa.timestamp("us", "UTC"),
            datetime.datetime(2020, 1, 2, 3, 4, 5, 6, tzinfo=UTC),
            1577934245000006,
            1577934245000007,
        ),
        (pa.time32("ms"), datetime.time(0, 0, 1, 500000), 1_500_000, 1_501_000),
        (pa.date32(), datetime.date(1970, 1, 3), 2, 3),
        (pa.decimal128(9, 2), decimal.Decimal("1.5"), "1.50", "1.51"),
        # 1.1 as a float, and the double nearest 1.1, which is not that float.
        (pa.float32(), 1.100000023841858, 1.100000023841858, 1.1),
        (pa.binary(), b"\x00\x01", bytearray(b"\x00\x01"), b"\x00\x02"),
        (pa.string(), "k0", b"k0", "k1"),
        (
            pa.map_(pa.string(), pa.int64()),
            {"k0": 1, "k1": None},
            [("k0", 1), ("k1", None)],
            [("k1", None), ("k0", 1)],
        ),
        (
            pa.map_(pa.string(), pa.int64()),
            {"key": ["k0"], "value": [1]},
            [{"key": "k0", "value": 1}],
            [("k0", 2)],
        ),
        # INTERVAL as its 12 bytes and as [months, days, milliseconds].
        (
            pa.binary(12),
            bytes([1, 0, 0, 0, 2, 0, 0, 0, 0xE8, 3, 0, 0]),
            [1, 2, 1000],
            [1, 2, 1001],
        ),
        (pa.list_(pa.int32()), [1, None], (1, None), [None, 1]),
    ],
)
def test_same_values_compare_equal_and_others_do_not(arrow_type, one, other, different):
    assert values.canonical(arrow_type, one) == values.canonical(arrow_type, other)
    assert values.canonical(arrow_type, one) != values.canonical(arrow_type, different)


def test_first_difference_names_column_and_row():
    schema = pa.schema([("a", pa.int32()), ("b", pa.float64())])
    reference = {
        "a": [1, 2],
        "b": values.canonical_columns(schema, {"b": [0.5, 1.5]})["b"],
    }
    assert values.first_difference(schema, reference, dict(reference)) is None
    assert (
        values.first_difference(schema, reference, {"a": [1, 3], "b": reference["b"]})
        == "a row 1: expected 2, read 3"
    )
    assert (
        values.first_difference(schema, reference, {"a": [1]}) == "a: 1 rows read of 2"
    )
    assert (
        values.first_difference(schema, reference, {"b": reference["b"]})
        == "a: not read"
    )


def capability_report(tmp_path):
    results = [
        {
            "column": column,
            "codec": codec,
            "encoding": encoding,
            "page_version": version,
            "layout": "one-page",
            "outcome": "round trip" if codec != "LZ4" else "not built",
            "file": f"{column}.{codec}.{encoding}.v{version}.parquet",
        }
        for column in ("int32_field", "ba_field")
        for codec in ("UNCOMPRESSED", "SNAPPY", "LZ4")
        for encoding in ("PLAIN", "RLE_DICTIONARY")
        for version in (1, 2)
    ]
    (tmp_path / "capabilities.json").write_text(
        json.dumps(
            {
                "release": "26.0.1",
                "results": results,
                "features": [
                    {
                        "feature": "nested",
                        "case": "map",
                        "outcome": "round trip",
                        "files": ["nested.map.parquet", "nested.gone.parquet"],
                    }
                ],
            }
        )
    )
    (tmp_path / "nested.map.parquet").write_bytes(b"")
    return results


def test_sample_covers_every_codec_encoding_column_and_feature(tmp_path):
    results = capability_report(tmp_path)
    _, every = run_readers.files_of(tmp_path, sample=False)
    _, sample = run_readers.files_of(tmp_path, sample=True)
    assert len(every) == sum(r["outcome"] == "round trip" for r in results) + 1
    assert len(sample) < len(every)
    for key in ("codec", "encoding", "column", "page_version"):
        assert {a[key] for _, a in sample if key in a} == {
            r[key] for r in results if r["outcome"] == "round trip"
        }
    # The feature file that was kept, not the one missing, nor LZ4's.
    assert [f for f, a in sample if "feature" in a] == ["nested.map.parquet"]
    assert not any("LZ4" in f for f, _ in every)


def test_expected_outcomes_catch_new_and_vanished_refusals():
    expected = [
        {
            "reader": "spark-vectorized",
            "versions": ["4.3.0"],
            "releases": ["26.0.1"],
            "files": ["int32_field.*"],
            "outcome": "refused",
            "message": "PARQUET_TYPE_ILLEGAL",
            "why": "TIME(MILLIS, isAdjustedToUTC=true)",
        }
    ]

    def judge(file, outcome, message="", version="4.3.0", release="26.0.1"):
        return run_readers.judge(
            expected,
            "spark-vectorized",
            version,
            release,
            {"file": file, "outcome": outcome, "message": message},
        )

    assert (
        judge(
            "int32_field.SNAPPY.parquet",
            "refused",
            "[PARQUET_TYPE_ILLEGAL] Illegal Parquet type",
        )
        is None
    )
    assert judge("ba_field.SNAPPY.parquet", "read identically") is None
    assert (
        judge("ba_field.SNAPPY.parquet", "refused", "no codec")
        == "refused: no codec (expected read identically)"
    )
    assert (
        judge("int32_field.SNAPPY.parquet", "read identically")
        == "read identically (expected refused: PARQUET_TYPE_ILLEGAL)"
    )
    assert (
        judge("int32_field.SNAPPY.parquet", "refused", "another reason")
        == "refused: another reason (expected refused: PARQUET_TYPE_ILLEGAL)"
    )
    # A newer release is held to what the newest recorded before it does
    # (tests/expectations_test.py has the rules); an older one to nothing.
    assert (
        judge(
            "int32_field.SNAPPY.parquet",
            "refused",
            "PARQUET_TYPE_ILLEGAL",
            release="27.0.0",
        )
        is None
    )
    assert "(expected read identically)" in judge(
        "int32_field.SNAPPY.parquet",
        "refused",
        "PARQUET_TYPE_ILLEGAL",
        release="25.0.0",
    )
    # Another version of the reader is held to nothing it did not record.
    assert "(expected read identically)" in judge(
        "int32_field.SNAPPY.parquet", "refused", "PARQUET_TYPE_ILLEGAL", version="4.4.0"
    )

"""Every file a feature case of the capability check keeps, read by readers
that share no code with libparquet: DuckDB reads every value (decrypting
what it can), the schema and row groups, the footer's key-value metadata
and the bloom filters; fastparquet reads the columns of a file DuckDB
refuses; and fastparquet's Thrift decoder, with the compact-protocol decoder
of file_structure.py, reads the page headers, the page index, the page
checksums and the footer's fields; bloom_filter.py, a split-block filter
reader of the test's own, reads every filter, of every physical type;
encrypted_file.py decrypts the encrypted files' page headers and pages. Each
is compared with what the file must
hold and with what the case says libparquet read back (its details). Where a
reader disagrees, the test stands as a strict expected failure naming the
reader, its version and why."""

import collections
import itertools
import struct

import duckdb
import numpy as np
import pytest

from tests.independent_readers import bloom_filter, feature_values
from tests.independent_readers.conftest import (
    capability_files,
    capability_release,
    release_keyed_xfail,
    release_tuple,
)
from tests.independent_readers.encrypted_file import (
    AES_GCM_V1,
    LENGTH,
    NONCE,
    TAG,
    EncryptedFile,
    uncompressed,
)
from tests.independent_readers.file_structure import (
    DATA_PAGE,
    DATA_PAGE_V2,
    DICTIONARY_PAGE,
    File,
    compact_struct,
)
from tests.independent_readers.readers import EXPECTED, SCHEMA, DuckDB, assert_every_row

DUCKDB = f"DuckDB {duckdb.__version__}"
EXAMPLE_COLUMNS = [name for name, *_ in SCHEMA]


def case_name(case):
    return f"{case['feature']}.{case['case']}"


# --- Encryption -------------------------------------------------------------


def duckdb_cannot_decrypt(case):
    """Why DuckDB cannot read an encrypted case's files, or None. It takes
    one key, the footer's, for the footer and every column: an encrypted
    footer, AES-GCM, and any AAD prefix stored in the file."""
    details = case["details"]
    if details["algorithm"] != "AES_GCM_V1":
        return f"{DUCKDB} decrypts AES_GCM_V1 only, not {details['algorithm']}"
    if details["footer"] != "encrypted":
        return (
            f"{DUCKDB} decrypts only files whose footer is encrypted, "
            f'not one that is {details["footer"]} ("is not encrypted, but '
            "'encryption_config' was set\")"
        )
    if details["column_keys"]:
        return (
            f"{DUCKDB} takes one key, the footer's, for every column: "
            "columns under keys of their own stay unreadable"
        )
    if details["aad_prefix"] is not None:
        return (
            f"{DUCKDB} has no way to be given an AAD prefix, and with "
            'one stored in the file as well it fails: "Computed AES tag '
            'differs from read AES tag"'
        )
    return None


def duckdb_options(case):
    """read_parquet's further arguments for the case's files: the footer
    key, added to the connection under its id."""
    if case["feature"] != "encryption":
        return ""
    key = case["details"]["footer_key"]
    name = "".join(ch if ch.isalnum() else "_" for ch in key["id"])
    # DuckDB takes a text of 16, 24 or 32 characters as the key itself, and
    # only another text as base64: the base64 of a 16-byte key is 24
    # characters long.
    given = key["text"] if len(key["text"]) in (16, 24, 32) else key["base64"]
    DuckDB(None).connection.execute(f"PRAGMA add_parquet_key('{name}', '{given}')")
    return f", encryption_config = {{footer_key: '{name}'}}"


# --- The cases and their files ----------------------------------------------


def duckdb_disagreement(case):
    """Why DuckDB does not read the case's files as libparquet does, or
    None."""
    if case["feature"] == "encryption":
        return duckdb_cannot_decrypt(case)
    return feature_values.DUCKDB_CANNOT_OPEN.get(case_name(case))


def round_trip_files(kinds=None, reason=lambda case: None):
    """(case, file) of every file of the round-trip cases of these features
    (None: all), marked strict xfail where `reason` gives one; the other
    cases, skipped with their outcome."""
    _, _, cases = capability_files()
    params = []
    for case in cases:
        name = case_name(case)
        if kinds is not None and case["feature"] not in kinds:
            continue
        if case["outcome"] != "round trip":
            params.append(
                pytest.param(
                    case,
                    None,
                    id=name,
                    marks=pytest.mark.skip(
                        reason=f"{case['outcome']}: {case['message']}"
                    ),
                )
            )
            continue
        if not case.get("files"):
            params.append(pytest.param(case, None, id=name))
        why = reason(case)
        marks = [pytest.mark.xfail(strict=True, reason=why)] if why else []
        params += [
            pytest.param(case, file, id=file[: -len(".parquet")], marks=marks)
            for file in case.get("files", [])
        ]
    return params


def all_features():
    _, _, cases = capability_files()
    return {case["feature"] for case in cases}


def duckdb_files(kinds=None):
    return round_trip_files(kinds, duckdb_disagreement)


def unencrypted_files(kinds=None):
    """The files DuckDB's metadata functions can open: they take no
    encryption_config."""
    return duckdb_files((all_features() if kinds is None else kinds) - {"encryption"})


# Cases of the features above whose files hold other columns than the
# example's, each read by a test of its own.
OTHER_COLUMNS = {"file-shape.content-defined-chunking"}


def example_column_files():
    """Files of the features that write the example's eight columns."""
    return [
        param
        for param in duckdb_files(all_features() - feature_values.FEATURES)
        if case_name(param.values[0]) not in OTHER_COLUMNS
    ]


# The first release whose writer makes version 2 data pages unless told
# otherwise (26.0.1 and before: version 1).
VERSION_2_PAGES_BY_DEFAULT = (27, 0, 0)


def column_disagreement(case, name):
    """Why DuckDB reads one column of a file it otherwise reads otherwise
    than libparquet wrote it, or None."""
    if case["feature"] != "encryption" or duckdb_cannot_decrypt(case):
        return None
    if name == "int64_field":
        return (
            f"{DUCKDB} fails on the bare repeated int64_field of a file "
            'encrypted with the footer key alone: "Computed AES tag '
            'differs from read AES tag", though it decrypts the other '
            "seven columns with that key"
        )
    return None


def release_disagreement(case):
    """Why DuckDB reads the columns of an encrypted file it otherwise reads
    otherwise than libparquet of this release wrote them, or None."""
    if case["feature"] != "encryption" or duckdb_cannot_decrypt(case):
        return None
    release = capability_release()
    if release_tuple(release) >= VERSION_2_PAGES_BY_DEFAULT:
        return (
            f"{DUCKDB} refuses the version 2 data pages libparquet "
            f"{release} writes by default in an encrypted column: it "
            "holds their compressed_page_size, which counts the module's "
            "32 bytes of length, nonce and tag, against their "
            'uncompressed_page_size ("uncompressed page size mismatch '
            '(expected 569, actual: 601)"), where the format counts the '
            "page as decrypted; it reads the same sizes and bytes in "
            "version 1 pages (test_encrypted_page_sizes)"
        )
    return None


def example_columns():
    """(case, file, column) of every example column of those files."""
    params = []
    for param in example_column_files():
        case, file = param.values
        if file is None:
            params.append(
                pytest.param(case, None, None, marks=param.marks, id=param.id)
            )
            continue
        keyed = release_disagreement(case)
        for name in EXAMPLE_COLUMNS:
            why = column_disagreement(case, name)
            marks = (
                [pytest.mark.xfail(strict=True, reason=why)]
                if why
                else [release_keyed_xfail(keyed)]
                if keyed
                else param.marks
            )
            params.append(
                pytest.param(case, file, name, marks=marks, id=f"{param.id}-{name}")
            )
    return params


def structure_files(kinds=None):
    """The files whose structures fastparquet's decoder can read: a
    plaintext footer and plaintext pages."""
    return round_trip_files(
        (all_features() if kinds is None else kinds) - {"encryption"}
    )


def path_of(file):
    directory, _, _ = capability_files()
    return directory / file


def open_file(case, file):
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    return DuckDB(path_of(file), duckdb_options(case))


# --- DuckDB -----------------------------------------------------------------


@pytest.mark.parametrize("case, file, name", example_columns())
def test_duckdb_reads_every_row(case, file, name):
    assert_every_row(open_file(case, file), name)


@pytest.mark.parametrize(
    "case, file",
    [
        param
        for param in example_column_files()
        if param.values[0]["feature"] != "encryption"
    ],
)
def test_duckdb_reads_schema_and_row_groups(case, file):
    reader = open_file(case, file)
    assert reader.schema() == SCHEMA
    groups = reader.connection.execute(
        "SELECT row_group_id, any_value(row_group_num_rows), count(*) FROM "
        "parquet_metadata(?) GROUP BY row_group_id "
        "ORDER BY row_group_id",
        [reader.path],
    ).fetchall()
    assert all(columns == len(EXAMPLE_COLUMNS) for _, _, columns in groups)
    assert sum(rows for _, rows, _ in groups) == len(EXPECTED["int32_field"])
    if "row_groups" in case["details"]:
        assert len(groups) == case["details"]["row_groups"]


def chunked_value(i):
    """file-shape.content-defined-chunking's int64_field: row i holds i
    times 0x9E3779B97F4A7C15, modulo 2^64, as a signed integer; the edited
    file has rows -1, -2 and -3 of that rule inserted at row 100."""
    value = i * 0x9E3779B97F4A7C15 % 2**64
    return value - 2**64 if value >= 2**63 else value


def data_page_bodies(path):
    structure = File(path)
    return [
        structure.data[offset + length : offset + length + header.compressed_page_size]
        for *_, chunk in structure.chunks()
        for offset, header, length in structure.pages(chunk)
        if header.type in (DATA_PAGE, DATA_PAGE_V2)
    ]


def one_case(name):
    """The case of that name, skipped with its outcome unless a round trip;
    none where the check has no such case."""
    _, _, cases = capability_files()
    return [
        pytest.param(
            case,
            id=name,
            marks=[]
            if case["outcome"] == "round trip"
            else pytest.mark.skip(reason=f"{case['outcome']}: {case['message']}"),
        )
        for case in cases
        if case_name(case) == name
    ]


@pytest.mark.parametrize("case", one_case("file-shape.content-defined-chunking"))
def test_content_defined_chunks(case):
    """Both files read by DuckDB value for value, and their pages compared
    byte for byte by the compact-protocol decoder: as many as the case
    counted, and as many the same."""
    stem = case_name(case)
    assert sorted(case.get("files", [])) == [
        f"{stem}.edited.parquet",
        f"{stem}.original.parquet",
    ]
    directory = path_of(case["files"][0]).parent
    original = [chunked_value(i) for i in range(200_000)]
    edited = original[:100] + [chunked_value(-1 - i) for i in range(3)] + original[100:]
    pages = {}
    for version, rows in (("original", original), ("edited", edited)):
        path = directory / f"{stem}.{version}.parquet"
        values = [
            value
            for (value,) in DuckDB(path).query(
                "SELECT int64_field FROM read_parquet(?, file_row_number=true) "
                "ORDER BY file_row_number"
            )
        ]
        assert values == rows, version
        pages[version] = data_page_bodies(path)
    details = case["details"]
    assert (len(pages["original"]), len(pages["edited"])) == (
        details["pages"],
        details["pages_after_insertion"],
    )
    edited_pages = set(pages["edited"])
    assert (
        sum(page in edited_pages for page in pages["original"])
        == (details["identical_pages"])
    )


def plaintext_columns():
    """(case, file, column) of every column of the encryption cases' files,
    and whether it is encrypted."""
    params = []
    for param in round_trip_files({"encryption"}):
        case, file = param.values
        if file is None:
            params.append(
                pytest.param(case, None, None, marks=param.marks, id=param.id)
            )
            continue
        params += [
            pytest.param(case, file, name, id=f"{param.id}-{name}")
            for name in EXAMPLE_COLUMNS
        ]
    return params


@pytest.mark.parametrize("case, file, name", plaintext_columns())
def test_duckdb_without_keys(case, file, name):
    """Without a key DuckDB reads every row of a column left in plaintext,
    and nothing of an encrypted one; the file ends in the magic its footer
    calls for."""
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    path = path_of(file)
    with open(path, "rb") as f:
        f.seek(-4, 2)
        magic = f.read()
    assert magic == (b"PARE" if case["details"]["footer"] == "encrypted" else b"PAR1")
    reader = DuckDB(path)
    if (
        case["details"]["footer"] == "encrypted"
        or name in case["details"]["encrypted_columns"]
    ):
        with pytest.raises(duckdb.Error, match="encrypt"):
            reader.column(name)
    else:
        assert_every_row(reader, name)


def module_overhead(algorithm, encrypted):
    """What a page's module holds besides the page: its length and nonce,
    and under AES-GCM its tag; nothing in a plaintext column."""
    if not encrypted:
        return 0
    return LENGTH + NONCE + (TAG if algorithm == AES_GCM_V1 else 0)


@pytest.mark.parametrize("case, file", round_trip_files({"encryption"}))
def test_encrypted_page_sizes(case, file):
    """Every page of an encryption case's file, its header and page
    decrypted with the case's keys by encrypted_file.py: compressed_page_size
    is the size of the page as stored, its module (32 bytes more than the
    page under AES-GCM, 16 under AES-CTR); uncompressed_page_size is the
    size of the decrypted page (the cases compress none). Each column's data
    pages hold all its values."""
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    details = case["details"]
    structure = EncryptedFile(
        path_of(file),
        details["footer_key"]["text"].encode(),
        {name: key["text"].encode() for name, key in details["column_keys"].items()},
        (details["aad_prefix"] or "").encode(),
    )
    pages = structure.pages()
    wrong = []
    for page in pages:
        overhead = module_overhead(
            structure.algorithm, page.path in details["encrypted_columns"]
        )
        sizes = (page.header[3], page.header[2])
        expected = (len(page.plaintext) + overhead, len(uncompressed(page)))
        if sizes != expected:
            wrong.append((page.path, page.offset, page.type, sizes, expected))
    assert not wrong, (
        f"{len(wrong)} of {len(pages)} pages have other sizes (compressed, "
        "uncompressed) than the page's, first (column, offset, type, "
        f"header, page's) {wrong[:3]}"
    )
    values = collections.Counter()
    for page in pages:
        if page.type != DICTIONARY_PAGE:
            values[page.path] += page.header[8 if page.type == DATA_PAGE_V2 else 5][1]
    # Two values a row in int64_field, a null counted as a value.
    assert values == {
        name: len(EXPECTED[name]) * (1 + (name == "int64_field"))
        for name in EXAMPLE_COLUMNS
    }


@pytest.mark.parametrize("case, file", duckdb_files(feature_values.FEATURES))
def test_duckdb_reads_typed_columns(case, file):
    """The columns of a logical-type or nested case, in order, with the
    types DuckDB should give them."""
    reader = open_file(case, file)
    described = reader.connection.execute(
        "SELECT column_name, column_type FROM (DESCRIBE SELECT * FROM "
        f"read_parquet(?{reader.options}))",
        [reader.path],
    ).fetchall()
    names = feature_values.column_names(case)
    assert described == [
        (name, feature_values.rule_of(case, name).duckdb_type) for name in names
    ]


def typed_columns():
    """(case, file, column) of every column of the logical-type and nested
    cases' files; where DuckDB cannot open a file, fastparquet reads it."""
    params = []
    for param in round_trip_files(feature_values.FEATURES):
        case, file = param.values
        if file is None:
            params.append(
                pytest.param(case, file, None, marks=param.marks, id=param.id)
            )
            continue
        for name in feature_values.column_names(case):
            why = None
            if case_name(case) in feature_values.DUCKDB_CANNOT_OPEN:
                why = feature_values.FASTPARQUET_DISAGREES.get(name)
            marks = [pytest.mark.xfail(strict=True, reason=why)] if why else []
            params.append(
                pytest.param(case, file, name, marks=marks, id=f"{param.id}-{name}")
            )
    return params


@pytest.mark.parametrize(
    "case, file",
    [
        param
        for param in round_trip_files({"nested"})
        if "data_pages" in param.values[0]["details"]
    ],
)
def test_nested_data_pages(case, file):
    """The data pages of a nested case in pages of a few entries, counted
    by walking the page headers, and the pages that begin inside a row and
    the rows, by their repetition levels: as the case counted them."""
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    assert len(data_page_bodies(path_of(file))) == case["details"]["data_pages"]
    structure = File(path_of(file))
    ((_, repetition, _),) = structure.leaves()
    *_, chunk = next(structure.chunks())
    levels = structure.repetition_levels(chunk, repetition)
    # A page that begins with a repetition level above zero begins inside
    # a row; a row begins at each level of zero.
    assert (
        sum(page[0] != 0 for page in levels),
        sum(page.count(0) for page in levels),
    ) == (case["details"]["pages_beginning_inside_a_row"], case["details"]["rows"])


def logical_type_columns():
    """typed_columns() of the logical-type cases, for DuckDB alone."""
    params = []
    for param in typed_columns():
        case, file, name = param.values
        if case["feature"] != "logical-type":
            continue
        why = file and feature_values.DUCKDB_CANNOT_OPEN.get(case_name(case))
        marks = [pytest.mark.xfail(strict=True, reason=why)] if why else param.marks
        params.append(pytest.param(case, file, name, marks=marks, id=param.id))
    return params


@pytest.mark.parametrize("case, file, name", logical_type_columns())
def test_duckdb_reads_statistics_in_the_types_order(case, file, name):
    """A logical-type column's footer statistics as DuckDB reads them, in
    its type's order (unsigned integers, decimals of any width, halves,
    times), against the least and greatest of its values and its nulls as
    DuckDB orders and counts them; none for a type without an order."""
    reader = open_file(case, file)
    statistics = reader.connection.execute(
        "SELECT stats_min_value, stats_max_value, stats_null_count FROM "
        "parquet_metadata(?) WHERE path_in_schema = ? ORDER BY row_group_id",
        [reader.path, name],
    ).fetchall()
    if name in feature_values.UNORDERED:
        assert statistics == [(None, None, None)] * len(statistics)
        return
    values = reader.connection.execute(
        f'SELECT min("{name}")::VARCHAR, max("{name}")::VARCHAR, '
        f'count(*) - count("{name}") FROM read_parquet(?)',
        [reader.path],
    ).fetchone()
    assert statistics == [values]


@pytest.mark.parametrize("case, file, name", typed_columns())
def test_typed_column_every_row(case, file, name):
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    if case_name(case) in feature_values.DUCKDB_CANNOT_OPEN:
        values = feature_values.fastparquet_values(path_of(file), case, name)
        feature_values.assert_rows(case, name, values, "fastparquet")
        return
    reader = open_file(case, file)
    kind, values = feature_values.duckdb_values(reader, case, name)
    assert kind == feature_values.rule_of(case, name).duckdb_type
    feature_values.assert_rows(case, name, values, "value")


@pytest.mark.parametrize("case, file", unencrypted_files())
def test_duckdb_reads_footer(case, file):
    """Key-value metadata (bytes, in order), created_by and the row count
    as DuckDB reads them, against the footer as the compact-protocol
    decoder reads it and against what the case says it wrote."""
    reader = open_file(case, file)
    pairs = reader.connection.execute(
        "SELECT key, value FROM parquet_kv_metadata(?)", [reader.path]
    ).fetchall()
    created_by, rows = reader.connection.execute(
        "SELECT created_by, num_rows FROM parquet_file_metadata(?)", [reader.path]
    ).fetchone()
    footer = File(reader.path).fields
    assert pairs == [(kv[1], kv.get(2)) for kv in footer.get(5, [])]
    assert (created_by.encode(), rows) == (footer[6], footer[3])
    details = case["details"]
    if "keys" in details:
        assert [key.decode() for key, _ in pairs] == details["keys"]
    # created-by-and-rows: NAME.default.parquet, NAME.told.parquet
    told = file.split(".")[-2]
    if f"created_by_{told}" in details:
        assert created_by == details[f"created_by_{told}"]
    if "num_rows" in details:
        assert rows == details["num_rows"]


@pytest.mark.parametrize("case, file", structure_files())
def test_row_group_metadata(case, file):
    """What the footer says of each row group and column chunk, by the
    compact-protocol decoder: the sorting columns and the bytes of the byte
    arrays (size statistics) the case says it wrote."""
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    details = case["details"]
    if not {"sorting_columns", "ba_field_unencoded_bytes"} & details.keys():
        pytest.skip("the case names no sorting columns nor size statistics")
    groups = File(path_of(file)).fields[4]
    if "sorting_columns" in details:
        wanted = [
            {1: column["column"], 2: column["descending"], 3: column["nulls_first"]}
            for column in details["sorting_columns"]
        ]
        assert [group.get(4) for group in groups] == [wanted] * len(groups)
    if "ba_field_unencoded_bytes" in details:
        ba_field = EXAMPLE_COLUMNS.index("ba_field")
        assert (
            sum(group[1][ba_field][3][16][1] for group in groups)
            == (details["ba_field_unencoded_bytes"])
        )


def bloom_probe_values(name):
    """Each value an example column holds as DuckDB's parquet_bloom_probe
    is given it, in SQL, and as many values of its type the file does not
    hold (of the kinds the case probes libparquet's filter with)."""
    rows = range(len(EXPECTED["int32_field"]))
    if name == "int32_field":
        # DuckDB reads TIME_MILLIS as TIME WITH TIME ZONE: the probe takes a
        # TIMETZ of the milliseconds at offset zero.
        def time(ms):
            return (
                f"'{ms // 3_600_000:02d}:{ms // 60_000 % 60:02d}:"
                f"{ms // 1000 % 60:02d}.{ms % 1000:03d}+00'::TIMETZ"
            )

        return ([time(v) for v in EXPECTED[name]], [time(500 + i) for i in rows])
    if name == "int64_field":
        # A bare repeated column: DuckDB's column is a list.
        return (
            [f"[{a}, {b}]::BIGINT[]" for a, b in EXPECTED[name]],
            [f"[{2 * i + 1}]::BIGINT[]" for i in rows],
        )
    if name == "int96_field":
        micros = DuckDB(None).expected(name)
        return (
            [f"make_timestamp({v}::BIGINT)" for v in micros],
            [f"make_timestamp({v + 7}::BIGINT)" for v in micros],
        )
    if name in ("float_field", "double_field"):
        form, cast = ("<f", "FLOAT") if name == "float_field" else ("<d", "DOUBLE")
        values = [
            struct.unpack(form, bytes.fromhex(bits))[0] for bits in EXPECTED[name]
        ]
        return (
            [f"{v!r}::{cast}" for v in values],
            [f"{-0.37 * (i + 1)!r}::{cast}" for i in rows],
        )

    def blob(value):
        return "'" + "".join(f"\\x{c:02X}" for c in value) + "'::BLOB"

    if name == "ba_field":
        return (
            [blob(v) for v in EXPECTED[name] if v is not None],
            [blob(b"absent%d" % i) for i in rows],
        )
    if name == "flba_field":
        return (
            [blob(v) for v in EXPECTED[name]],
            [blob(b"\xa5" + struct.pack("<I", i) + bytes(5)) for i in rows],
        )
    raise AssertionError(f"no probe values for {name}")


def bloom_disagreement(name):
    """Why DuckDB's probe cannot answer for the column's filter, or None."""
    if name == "int64_field":
        return (
            f"{DUCKDB}'s parquet_bloom_probe excludes nothing for a "
            "column it reads as a LIST, as the bare repeated int64_field"
        )
    if name == "int96_field":
        return (
            f"{DUCKDB}'s parquet_bloom_probe excludes nothing for INT96, "
            "which it reads as TIMESTAMP: every value never written passes"
        )
    return None


def bloom_columns():
    """(case, file, column) of every filter a bloom-filter case wrote."""
    params = []
    for param in duckdb_files({"bloom-filter"}):
        case, file = param.values
        if file is None:
            continue
        for name in case["details"]["filter_bytes"]:
            reason = bloom_disagreement(name) or duckdb_disagreement(case)
            marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
            params.append(
                pytest.param(
                    case,
                    file,
                    name,
                    marks=marks,
                    id=f"{file[: -len('.parquet')]}-{name}",
                )
            )
    return params


def probes(reader, name, values):
    """DuckDB's answer for each value and row group, as lists: True where
    the group's filter excludes the value. A query probes many values, one
    parquet_bloom_probe each: a query costs more than a probe."""
    path = reader.path.replace("'", "''")
    answers = []
    for start in range(0, len(values), 250):
        union = " UNION ALL ".join(
            f"SELECT {i} AS probe, row_group_id, bloom_filter_excludes FROM "
            f"parquet_bloom_probe('{path}', '{name}', {value})"
            for i, value in enumerate(values[start : start + 250])
        )
        answers += [
            excludes
            for _, excludes in reader.connection.execute(
                "SELECT probe, list(bloom_filter_excludes ORDER BY row_group_id) "
                f"FROM ({union}) GROUP BY probe ORDER BY probe"
            ).fetchall()
        ]
    return answers


@pytest.mark.parametrize("case, file", unencrypted_files())
def test_bloom_filters_where_the_case_wrote_them(case, file):
    """Which column chunks carry a filter, and its size, by DuckDB's
    metadata and the compact-protocol decoder of the filter's header."""
    reader = open_file(case, file)
    chunks = reader.connection.execute(
        "SELECT path_in_schema, bloom_filter_offset, bloom_filter_length FROM "
        "parquet_metadata(?) WHERE bloom_filter_offset IS "
        "NOT NULL ORDER BY row_group_id, column_id",
        [reader.path],
    ).fetchall()
    if case["feature"] != "bloom-filter":
        assert not chunks, "bloom filters where the case wrote none"
        return
    sizes = case["details"]["filter_bytes"]
    assert sorted({name for name, _, _ in chunks}) == sorted(sizes)
    assert len(chunks) == case["details"]["filters"]
    structure = File(reader.path)
    found = {}
    for name, offset, length in chunks:
        # fastparquet's decoder has no BloomFilterHeader: field 1 is numBytes.
        header, bitset = compact_struct(structure.data, offset)
        assert bitset - offset + header[1] == length, name
        found.setdefault(name, []).append(header[1])
    assert found == sizes


@pytest.mark.parametrize("case, file, name", bloom_columns())
def test_duckdb_probes_bloom_filters(case, file, name):
    reader = open_file(case, file)
    group_rows = [
        rows
        for _, rows in reader.connection.execute(
            "SELECT DISTINCT row_group_id, row_group_num_rows FROM "
            "parquet_metadata(?) ORDER BY 1",
            [reader.path],
        ).fetchall()
    ]
    group_of_row = [g for g, rows in enumerate(group_rows) for _ in range(rows)]
    present, absent = bloom_probe_values(name)
    # Each value written is found in its own row group's filter.
    present_rows = [r for r, value in enumerate(EXPECTED[name]) if value is not None]
    missed = [
        (row, value)
        for row, value, excludes in zip(
            present_rows, present, probes(reader, name, present), strict=True
        )
        if excludes[group_of_row[row]]
    ]
    assert not missed, f"{len(missed)} values written excluded, first {missed[:3]}"
    # Values never written: the same bits and hash as libparquet's reader,
    # so no more pass than the case allows its own probes, within the
    # deviation of these fewer ones.
    answers = [
        excluded for excludes in probes(reader, name, absent) for excluded in excludes
    ]
    passed = answers.count(False)
    fpp = case["details"]["fpp_asked"]
    limit = fpp * 1.5 + 3 * 0.5 / len(answers) ** 0.5
    assert passed / len(answers) <= limit, (
        f"{passed} of {len(answers)} probes of values never written pass, "
        f"more than {limit:.1%}"
    )


# The probes of bloom-filter's cases, as capabilities/features/bloom_filters.cc
# makes them: probe i of each column, a value the example never writes.
BLOOM_PROBES = 100_000


def plain_encoding(name, value):
    """An example column's value as its plain encoding, which the filters
    hash: little-endian numbers, the three INT96 words, bytes as they are."""
    if name == "int32_field":
        return struct.pack("<i", value)
    if name == "int64_field":
        return struct.pack("<q", value)
    if name == "int96_field":
        return struct.pack("<3I", *value)
    if name in ("float_field", "double_field"):
        return bytes.fromhex(value)
    return value


def case_probes(name):
    """The case's probes of a column, plainly encoded."""
    i = np.arange(BLOOM_PROBES)
    if name == "int32_field":
        return [struct.pack("<i", 500 + k) for k in range(BLOOM_PROBES)]
    if name == "int64_field":
        return [struct.pack("<q", 2 * k + 1) for k in range(BLOOM_PROBES)]
    if name == "int96_field":
        return [struct.pack("<3I", k, k, k) for k in range(BLOOM_PROBES)]
    if name == "float_field":  # -0.37F * (i + 1), in single precision
        values = np.float32(-0.37) * (i + 1).astype(np.float32)
        return [v.tobytes() for v in values.astype("<f4")]
    if name == "double_field":
        return [v.tobytes() for v in (-0.37 * (i + 1)).astype("<f8")]
    if name == "ba_field":
        return [b"absent%d" % k for k in range(BLOOM_PROBES)]
    if name == "flba_field":  # 0xA5, i as four bytes, five zeros
        return [b"\xa5" + struct.pack("<I", k) + bytes(5) for k in range(BLOOM_PROBES)]
    raise AssertionError(f"no probes for {name}")


@pytest.mark.parametrize("case, file", structure_files({"bloom-filter"}))
def test_bloom_filters_as_the_format_defines_them(case, file):
    """Every filter read by the test's own reader of split-block filters:
    each value written found in its row group's filter, and the case's own
    probes of values never written found as often as libparquet found
    them: the worst filter and its rate, as the case measured them."""
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    structure = File(path_of(file))
    worst_rate, worst_filter = -1, None
    for c, name in enumerate(EXAMPLE_COLUMNS):
        if name not in case["details"]["filter_bytes"]:
            continue
        probes = bloom_filter.hashes(case_probes(name))
        first_row = 0
        for g, group in enumerate(structure.fields[4]):
            rows = group[3]
            where = f"{name} row group {g}"
            # ColumnMetaData field 14: bloom_filter_offset
            found = bloom_filter.Filter(structure.data, group[1][c][3][14])
            values = EXPECTED[name][first_row : first_row + rows]
            if name == "int64_field":
                values = [v for row in values for v in row]
            written = [plain_encoding(name, v) for v in values if v is not None]
            missing = np.count_nonzero(~found.contains(bloom_filter.hashes(written)))
            assert missing == 0, f"{where}: {missing} values written not found"
            rate = np.count_nonzero(found.contains(probes)) / BLOOM_PROBES
            if rate > worst_rate:
                worst_rate, worst_filter = rate, where
            first_row += rows
    # The case gives its rate to six significant digits.
    assert (float(f"{worst_rate:.6g}"), worst_filter) == (
        case["details"]["fpp_measured"],
        case["details"]["worst_filter"],
    )


# --- fastparquet's decoder --------------------------------------------------


def plain_value(name, value):
    """A value of an example column as its statistics order it."""
    if name == "float_field":
        return struct.unpack("<f", bytes.fromhex(value))[0]
    if name == "double_field":
        return struct.unpack("<d", bytes.fromhex(value))[0]
    return value


def decode_bound(name, raw):
    """A page's minimum or maximum as the column index holds it, plain."""
    form = {
        "boolean_field": "<?",
        "int32_field": "<i",
        "int64_field": "<q",
        "float_field": "<f",
        "double_field": "<d",
    }.get(name)
    return struct.unpack(form, raw)[0] if form else raw


def rows_of_page(name, header):
    """How many rows a data page holds, by its header: version 2 pages count
    them; a version 1 page counts its values, two a row in int64_field."""
    if header.type == DATA_PAGE_V2:
        return header.data_page_header_v2.num_rows
    values = header.data_page_header.num_values
    return values // 2 if name == "int64_field" else values


@pytest.mark.parametrize("case, file", structure_files())
def test_page_index_matches_the_pages(case, file):
    if file is None:
        pytest.skip("no file")
    structure = File(path_of(file))
    names = [element.name.decode() for element in structure.footer.schema[1:]]
    indexed = [
        chunk
        for *_, chunk in structure.chunks()
        if chunk.offset_index_offset is not None
    ]
    if case["feature"] == "page-index":
        assert indexed, "no column chunk has an offset index"
    if not indexed:
        pytest.skip("no page index in the file")
    if names != EXAMPLE_COLUMNS:
        pytest.skip("page index compared only on the example's columns")
    # What the case counts as libparquet's page index reader read it.
    tally = {
        "pages": 0,
        "ascending": 0,
        "descending": 0,
        "unordered": 0,
        "unordered_in_order": 0,
    }
    int96_bounds = []
    for g, first_row, c, chunk in structure.chunks():
        name = names[c]
        where = f"row group {g}, {name}"
        offsets = structure.offset_index(chunk)
        if offsets is None:
            continue
        data_pages = [
            (offset, header, length)
            for offset, header, length in structure.pages(chunk)
            if header.type in (DATA_PAGE, DATA_PAGE_V2)
        ]
        tally["pages"] += len(data_pages)
        locations = offsets.page_locations
        assert [(p.offset, p.compressed_page_size) for p in locations] == [
            (offset, length + header.compressed_page_size)
            for offset, header, length in data_pages
        ], where
        group_rows = structure.footer.row_groups[g].num_rows
        starts = [p.first_row_index for p in locations] + [group_rows]
        assert [b - a for a, b in itertools.pairwise(starts)] == [
            rows_of_page(name, header) for _, header, _ in data_pages
        ], where
        index = structure.column_index(chunk)
        if name == "int96_field":
            # INT96 has no order, hence no bounds.
            if index is not None:
                int96_bounds.append(len(index.min_values))
            continue
        if index is None:
            continue
        assert len(index.null_pages) == len(locations), where
        for page, (a, b) in enumerate(itertools.pairwise(starts)):
            rows = EXPECTED[name][first_row + a : first_row + b]
            if name == "int64_field":
                rows = [v for row in rows for v in row]
            values = [plain_value(name, v) for v in rows if v is not None]
            at = f"{where}, page {page} (rows {first_row + a} to {first_row + b - 1})"
            if index.null_counts is not None:
                assert index.null_counts[page] == len(rows) - len(values), at
            assert index.null_pages[page] == (not values), at
            if values:
                assert (
                    decode_bound(name, index.min_values[page]),
                    decode_bound(name, index.max_values[page]),
                ) == (min(values), max(values)), at
        mins = [
            decode_bound(name, v)
            for v, null in zip(index.min_values, index.null_pages, strict=True)
            if not null
        ]
        maxes = [
            decode_bound(name, v)
            for v, null in zip(index.max_values, index.null_pages, strict=True)
            if not null
        ]
        ascending = mins == sorted(mins) and maxes == sorted(maxes)
        descending = mins == sorted(mins, reverse=True) and maxes == sorted(
            maxes, reverse=True
        )
        order = ["unordered", "ascending", "descending"][index.boundary_order]
        assert {"ascending": ascending, "descending": descending}.get(order, True), (
            f"{where}: bounds not {order}"
        )
        tally[order] += 1
        if order == "unordered" and (ascending or descending):
            tally["unordered_in_order"] += 1
    if case["feature"] == "page-index":
        assert tally == {name: case["details"][name] for name in tally}
        # The case describes INT96's column index in words: "present, N
        # bounds" where there is one.
        described = case["details"]["int96_column_index"]
        assert bool(int96_bounds) == described.startswith("present"), described


@pytest.mark.parametrize("case, file", structure_files())
def test_offset_index_of_other_columns(case, file):
    """In the files of other columns than the example's, each offset index
    gives the chunk's data pages, where they are and how long, and the
    first row of each: counted by the page headers of a column not
    repeated, and by the repetition levels of zero of a repeated one."""
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    structure = File(path_of(file))
    leaves = structure.leaves()
    if [path for path, *_ in leaves] == [(name,) for name in EXAMPLE_COLUMNS]:
        pytest.skip("the example's columns: test_page_index_matches_the_pages")
    indexed = 0
    for g, _, c, chunk in structure.chunks():
        offsets = structure.offset_index(chunk)
        if offsets is None:
            continue
        indexed += 1
        path, repetition, _ = leaves[c]
        where = f"row group {g}, {'.'.join(path)}"
        data_pages = [
            (offset, header, length)
            for offset, header, length in structure.pages(chunk)
            if header.type in (DATA_PAGE, DATA_PAGE_V2)
        ]
        locations = offsets.page_locations
        assert [(p.offset, p.compressed_page_size) for p in locations] == [
            (offset, length + header.compressed_page_size)
            for offset, header, length in data_pages
        ], where
        starts = [p.first_row_index for p in locations] + [
            structure.footer.row_groups[g].num_rows
        ]
        assert starts[0] == 0 and starts == sorted(starts), where
        if repetition and chunk.meta_data.codec == 0:
            # A row begins at each repetition level of zero.
            rows = [
                levels.count(0)
                for levels in structure.repetition_levels(chunk, repetition)
            ]
        elif repetition:
            continue  # compressed pages of levels: unchecked here
        else:
            rows = [
                header.data_page_header_v2.num_rows
                if header.type == DATA_PAGE_V2
                else header.data_page_header.num_values
                for _, header, _ in data_pages
            ]
        assert [b - a for a, b in itertools.pairwise(starts)] == rows, where
    if not indexed:
        pytest.skip("no page index in the file")


@pytest.mark.parametrize("case, file", structure_files())
def test_page_checksums_match_the_pages(case, file):
    """Every page checksum is the CRC-32 of its page's bytes by Python's
    zlib; a page-checksums case's pages all carry one, but those of the
    case that writes none, and they are as many as the case counted."""
    assert file is not None, f"{case_name(case)} is a round trip but kept no file"
    structure = File(path_of(file))
    mismatched = []
    counts = collections.Counter()
    for g, _, c, chunk in structure.chunks():
        mismatched += [
            (g, c, offset) for offset in structure.page_checksum_mismatches(chunk)
        ]
        for _, header, _ in structure.pages(chunk):
            kind = "dictionary" if header.type == DICTIONARY_PAGE else "data"
            counts[kind] += 1
            counts[kind + " with checksum"] += header.crc is not None
    assert not mismatched, f"pages whose CRC-32 differs: {mismatched[:3]}"
    pages = counts["data"] + counts["dictionary"]
    with_checksum = counts["data with checksum"] + counts["dictionary with checksum"]
    details = case["details"]
    if case["feature"] != "page-checksums":
        if not with_checksum:
            pytest.skip("no page checksum in the file")
        return
    if case["case"] == "no-checksums":
        assert (with_checksum, pages) == (0, details["pages"])
        return
    assert with_checksum == pages, f"{pages - with_checksum} pages carry none"
    if "data_pages" in details:
        assert (
            counts["data"],
            counts["dictionary"],
            counts["dictionary with checksum"],
        ) == (
            details["data_pages"],
            details["dictionary_pages"],
            details["dictionary_pages_with_checksum"],
        )

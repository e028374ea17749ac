"""The values the logical-type and nested-column cases of the capability
check write, row by row, in the form DuckDB reads them: each column's rule
mirrors the one its case writes by (capabilities/features/logical_types.cc
and nested_columns.cc say each in words)."""

FEATURES = {"logical-type", "nested"}

# Column name: a function of the row number giving the value DuckDB must
# read there (None for null).
RULES = {}


def columns_of(reader):
    """The file's top-level columns, in order."""
    return [name for name, in reader.connection.execute(
        "SELECT column_name FROM (DESCRIBE SELECT * FROM "
        f"read_parquet(?{reader.options}))", [reader.path]).fetchall()]


def assert_file(reader, case):
    """Every row of every column of the file against its rule."""
    rows = case["details"].get("rows")
    columns = columns_of(reader)
    named = case["details"].get("columns")
    if named is not None:
        assert columns == named
    missing = [name for name in columns if name not in RULES]
    assert not missing, f"no value rule here for {missing}"
    for name in columns:
        values = [value for value, in reader.connection.execute(
            f'SELECT "{name}" FROM read_parquet(?, file_row_number=true'
            f"{reader.options}) ORDER BY file_row_number",
            [reader.path]).fetchall()]
        if rows is not None:
            assert len(values) == rows, name
        expected = [RULES[name](i) for i in range(len(values))]
        mismatches = [(i, value, want) for i, (value, want)
                      in enumerate(zip(values, expected)) if value != want]
        assert not mismatches, (
            f"{name}: {len(mismatches)} rows differ, first {mismatches[:3]}")

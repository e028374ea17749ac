"""An encrypted file (AES_GCM_V1, one footer key for the footer and the
column) written by pyarrow with version 1 data pages, then with version 2,
read by DuckDB with the key: each must read back. Exit 1: DuckDB refuses
the version 2 pages; 0: it reads them; 2: could not run.

    pip install duckdb==2.0.0 pyarrow==27.0.0 && python3 repro.py
"""

import base64
import sys
import tempfile

try:
    import duckdb
    import pyarrow as pa
    import pyarrow.parquet as pq
    import pyarrow.parquet.encryption as pe
except ImportError as error:  # not installed: could not run, not the fault
    print(f"could not run: {error}", file=sys.stderr)
    sys.exit(2)

data_keys = {}


class KeepKeys(pe.KmsClient):
    """Keeps each data key pyarrow makes, in the clear: DuckDB takes the
    footer's data key itself, not a key management service."""

    def __init__(self, config):
        super().__init__()

    def wrap_key(self, key_bytes, master_key_identifier):
        data_keys[master_key_identifier] = bytes(key_bytes)
        return base64.b64encode(key_bytes).decode()

    def unwrap_key(self, wrapped_key, master_key_identifier):
        return base64.b64decode(wrapped_key)


def write(path, page_version, codec):
    """100 INT32 values, 0 to 99; returns the footer's data key (base64)."""
    encryption = pe.CryptoFactory(KeepKeys).file_encryption_properties(
        pe.KmsConnectionConfig(),
        pe.EncryptionConfiguration(
            footer_key="footer",
            uniform_encryption=True,
            double_wrapping=False,
            # DuckDB takes 16, 24 or 32 characters as the key itself, longer
            # ones as base64: a 32-byte key's base64 is 44 characters.
            data_key_length_bits=256,
        ),
    )
    table = pa.table({"n": pa.array(range(100), pa.int32())})
    pq.write_table(
        table,
        path,
        encryption_properties=encryption,
        data_page_version=page_version,
        compression=codec,
    )
    return base64.b64encode(data_keys.pop("footer")).decode()


def main():
    print(f"duckdb {duckdb.__version__}, pyarrow {pa.__version__}")
    print("expected: every file reads back: sum(n) 4950 of 100 rows")
    failed = False
    folder = tempfile.mkdtemp()
    for page_version, codec in [("1.0", "none"), ("2.0", "none"), ("2.0", "snappy")]:
        path = f"{folder}/v{page_version}-{codec}.parquet"
        key = write(path, page_version, codec)
        with duckdb.connect() as connection:
            connection.execute(f"PRAGMA add_parquet_key('footer', '{key}')")
            try:
                read = connection.execute(
                    "SELECT sum(n), count(*) FROM read_parquet(?, "
                    "encryption_config = {footer_key: 'footer'})",
                    [path],
                ).fetchone()
                outcome = f"sum(n) {read[0]} of {read[1]} rows"
                failed |= read != (4950, 100)
            except duckdb.Error as error:
                outcome = f"refused: {str(error).splitlines()[0]}"
                failed = True
        print(f"actual: data page version {page_version[0]}, {codec}: {outcome}")
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # any other failure: the reproducer could not run
        print(f"could not run: {error}", file=sys.stderr)
        sys.exit(2)

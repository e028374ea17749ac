"""object_store.bucket.fill(): the test bucket holds what its Manifest says,
byte for byte, the missing keys are absent, and the outcome the Manifest
expects of a key is the one read-check gives a copy downloaded from the
server.

    OBJECT_STORE_READ_CHECK=PATH .venv/bin/python -m pytest tests/object_store
"""

import collections
import hashlib
import json
import os
import subprocess

import pyarrow.parquet as pq
import pytest
from botocore.exceptions import ClientError

from object_store import bucket, generated
from object_store.server import Server

READ_CHECK = os.environ.get("OBJECT_STORE_READ_CHECK", str(bucket.READ_CHECK))
GENERATED = 30  # every writer's setting several times over (generated.settings)


@pytest.fixture(scope="module")
def filled():
    with Server() as server:
        yield (
            server,
            bucket.fill(server, "lake", generated=GENERATED, read_check=READ_CHECK),
        )


def listing(client, name):
    found = {}
    for page in client.get_paginator("list_objects_v2").paginate(Bucket=name):
        for item in page.get("Contents", []):
            found[item["Key"]] = (item["Size"], item["ETag"].strip('"'))
    return found


def test_the_bucket_holds_what_the_manifest_says(filled):
    server, manifest = filled
    listed = listing(server.client(), "lake")
    assert list(listed) == manifest.present()
    for key in manifest.present():
        assert listed[key] == (manifest[key].size, manifest[key].md5), key
    counts = collections.Counter(entry.kind for entry in manifest.entries)
    assert set(counts) == set(bucket.KINDS)
    assert counts["generated"] == GENERATED
    corpus = sorted(bucket.CORPUS.rglob("*.parquet"))
    assert counts["corpus"] == len(corpus) > 300
    # An object's bytes are its source's: one of each kind read back whole.
    client = server.client()
    for kind in ("corpus", "lie fixture", "corrupt", "empty", "generated"):
        key = manifest.keys(kind)[0]
        body = client.get_object(Bucket="lake", Key=key)["Body"].read()
        assert hashlib.md5(body).hexdigest() == manifest[key].md5, key


def test_missing_keys_are_in_the_inventory_only(filled):
    server, manifest = filled
    missing = manifest.keys(bucket.MISSING)
    assert missing and set(missing) <= set(manifest.inventory())
    assert not set(missing) & set(manifest.present())
    for key in missing:
        assert manifest[key].expected == "missing"
        with pytest.raises(ClientError) as absent:
            server.client().head_object(Bucket="lake", Key=key)
        assert absent.value.response["Error"]["Code"] == "404", key


def test_expected_outcomes_are_read_checks_of_the_downloaded_objects(filled, tmp_path):
    """A few keys of each kind, and every outcome the manifest expects at
    least once: downloaded, then read by read-check --verify."""
    server, manifest = filled
    chosen = {}
    for entry in manifest.entries:
        if entry.kind == bucket.MISSING:
            continue
        slot = (entry.kind, entry.expected)
        if len(chosen.setdefault(slot, [])) < 2:
            chosen[slot].append(entry.key)
    keys = [key for group in chosen.values() for key in group]
    client = server.client()
    paths = []
    for index, key in enumerate(keys):
        path = tmp_path / f"{index}-{key.rsplit('/', 1)[-1]}"
        path.write_bytes(client.get_object(Bucket="lake", Key=key)["Body"].read())
        paths.append(path)
    result = subprocess.run(
        [READ_CHECK, "--verify", "--json", *map(str, paths)],
        capture_output=True,
        text=True,
        timeout=600,
        check=False,
    )
    assert result.returncode in (0, 1), result.stderr
    outcomes = [item["outcome"] for item in json.loads(result.stdout)]
    assert outcomes == [manifest[key].expected for key in keys]
    # The bucket is no bucket of files that all read: each kind of damage
    # and every lie fixture give what they were made to.
    assert {manifest[k].expected for k in manifest.keys("corrupt", "empty")} == {
        "unreadable"
    }
    assert {manifest[k].expected for k in manifest.keys("control")} == {"verified"}
    assert "metadata lies" in {
        manifest[k].expected for k in manifest.keys("lie fixture")
    }


def test_the_manifest_saves_and_loads_as_it_was(filled, tmp_path):
    _, manifest = filled
    manifest.save(tmp_path / "manifest.json")
    assert bucket.Manifest.load(tmp_path / "manifest.json") == manifest


def test_generated_files_are_the_same_each_time_and_vary(tmp_path):
    first = list(generated.files(GENERATED))
    assert first == list(generated.files(GENERATED))
    seen = collections.defaultdict(set)
    for name, data in first:
        path = tmp_path / name
        path.write_bytes(data)
        metadata = pq.ParquetFile(path).metadata
        chunk = metadata.row_group(0).column(0)
        seen["codec"].add(chunk.compression)
        seen["page index"].add(chunk.has_offset_index)
        seen["statistics"].add(chunk.is_stats_set)
        seen["row groups"].add(metadata.num_row_groups > 1)
        seen["columns"].add(metadata.num_columns)
    assert seen["codec"] == {"UNCOMPRESSED", "SNAPPY", "GZIP", "ZSTD", "LZ4", "BROTLI"}
    assert (
        seen["page index"]
        == seen["statistics"]
        == seen["row groups"]
        == {
            True,
            False,
        }
    )
    assert len(seen["columns"]) >= 3

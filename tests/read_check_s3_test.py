"""read-check over a real S3 server (SeaweedFS on loopback, object_store): an
object read through libarrow's S3 file system, by its URI, under a prefix or
with --footer-only, gives exactly what its local copy gives; a key that is
not there and a server that is down are one "unreadable" line each; and
nothing crashes or warns at exit (S3 finalized).

    python3 -m tests.read_check_s3_test READ_CHECK

Exits 77 (skipped) where the project's venv lacks boto3 (make's object
store prerequisites). Where the libarrow has no S3 file system (Debian's
packages), every s3:// file must be one line saying so.
"""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

READ_CHECK = ""
BUCKET = "lake"
CORPUS = pathlib.Path("interop/corpus")
# A file of each of a few writers, of several codecs and page shapes.
CORPUS_FILES = [
    "arrow-go/snappy.rle_dictionary.v2.small-pages.bloom-filter.parquet",
    "chdb/snappy.default.v1.row-groups.parquet",
    "datafusion/zstd.byte_stream_split.v2.bloom-filter.parquet",
    "duckdb/brotli.default.v1.parquet",
    "fastparquet/gzip.default.v1.parquet",
    "parquet-java/gzip.default.v1.parquet",
]
# What changes from one read of a file to the next, and the file's name.
UNSTEADY = ("file", "peak_rss_bytes", "seconds")


def run(arguments, env, seconds=60):
    result = subprocess.run(
        [READ_CHECK, "--seconds", str(seconds), *arguments],
        env={**os.environ, **env},
        capture_output=True,
        text=True,
        timeout=600,
    )
    return result


def objects(result):
    return [json.loads(line) for line in result.stdout.splitlines()]


# libparquet up to 4.0.1 names an address where it means the footer's size
# ("smaller than the size reported by metadata (0x7ffd...bytes)"): its
# message differs from one read of the same file to the next, on disk too.
ADDRESS = re.compile(r"0x[0-9a-f]{8,}")


def steady(found):
    kept = {k: v for k, v in found.items() if k not in UNSTEADY}
    if isinstance(kept.get("message"), str):
        kept["message"] = ADDRESS.sub("0x…", kept["message"])
    return kept


def library_major():
    said = subprocess.run(
        [READ_CHECK, "--library"], capture_output=True, text=True, check=True
    )
    return int(said.stdout.split(".")[0])


def schemes():
    listed = subprocess.run(
        [READ_CHECK, "--file-systems"], capture_output=True, text=True, check=True
    )
    return [line.split()[0] for line in listed.stdout.splitlines()]


class ReadCheckOverS3(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from object_store.server import Server

        cls.local = pathlib.Path(tempfile.mkdtemp(prefix="read-check-s3-"))
        cls.keys = {}  # key: its local copy
        example = pathlib.Path(CORPUS_FILES[0])
        for name in CORPUS_FILES:
            copy = cls.local / "corpus" / name
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(CORPUS / name, copy)
            cls.keys["corpus/" + name] = copy
        whole = (CORPUS / example).read_bytes()
        damaged = {
            "damaged/truncated.parquet": whole[: len(whole) // 2],
            "damaged/not-parquet.parquet": b"not a Parquet file\n",
            "damaged/empty.parquet": b"",
            # The footer's length past the object's start.
            "damaged/footer-past-start.parquet": whole[:-8]
            + (len(whole) * 2).to_bytes(4, "little")
            + b"PAR1",
        }
        for key, data in damaged.items():
            copy = cls.local / key
            copy.parent.mkdir(parents=True, exist_ok=True)
            copy.write_bytes(data)
            cls.keys[key] = copy
        cls.server = Server().start()
        client = cls.server.client()
        client.create_bucket(Bucket=BUCKET)
        for key, copy in cls.keys.items():
            client.put_object(Bucket=BUCKET, Key=key, Body=copy.read_bytes())
        # Names a listing leaves out.
        for key in ("corpus/_SUCCESS", "corpus/duckdb/.part.crc"):
            client.put_object(Bucket=BUCKET, Key=key, Body=b"")
        cls.env = cls.server.env()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.local, ignore_errors=True)

    def quiet(self, result):
        """No crash, no warning: one line per file and nothing on stderr."""
        self.assertIn(result.returncode, (0, 1), result.stderr)
        self.assertEqual(result.stderr, "")

    def unreadable(self, result, uris):
        """One "unreadable" line for each of uris, in their order."""
        self.quiet(result)
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), len(uris), result.stdout)
        for uri, line in zip(uris, lines, strict=True):
            self.assertTrue(line.startswith(uri + ": unreadable: "), line)
        return lines

    def local_objects(self, keys, *options):
        result = run([*options, "--jsonl", *(str(self.keys[k]) for k in keys)], {})
        self.quiet(result)
        return [steady(found) for found in objects(result)]

    def test_objects_verify_as_their_local_copies(self):
        keys = sorted(self.keys)
        uris = [self.server.uri(BUCKET, key) for key in keys]
        result = run(["--verify", "--jsonl", *uris], self.env)
        self.quiet(result)
        found = objects(result)
        self.assertEqual([f["file"] for f in found], uris)
        self.assertEqual(
            [steady(f) for f in found], self.local_objects(keys, "--verify")
        )
        for key, f in zip(keys, found, strict=True):
            if key.startswith("damaged/"):
                self.assertEqual(f["outcome"], "unreadable", key)

    def test_prefix_lists_in_key_order_and_footers_match(self):
        keys = sorted(k for k in self.keys if k.startswith("corpus/"))
        for options in (["--verify"], ["--footer-only"]):
            with self.subTest(options=options):
                result = run(
                    [*options, "--jsonl", self.server.uri(BUCKET, "corpus/")],
                    self.env,
                )
                self.quiet(result)
                found = objects(result)
                self.assertEqual(
                    [f["file"] for f in found],
                    [self.server.uri(BUCKET, key) for key in keys],
                )
                self.assertEqual(
                    [steady(f) for f in found], self.local_objects(keys, *options)
                )
        footers = objects(
            run(
                ["--footer-only", "--jsonl", self.server.uri(BUCKET, "corpus/")],
                self.env,
            )
        )
        self.assertTrue(all(f["outcome"] == "footer read" for f in footers))
        self.assertTrue(all(f["census"]["created_by"] for f in footers))

    def test_endpoint_from_the_environment(self):
        # Arrow's S3 file system takes AWS_ENDPOINT_URL from 15.0 on, and
        # AWS_ENDPOINT_URL_S3 before it from 16.0, where the URI names no
        # endpoint. Before, such a URI is AWS's own: not tried here.
        if library_major() < 16:
            self.skipTest("the endpoint variables are taken from Arrow 16 on")
        key = "corpus/" + CORPUS_FILES[-1]
        uri = f"s3://{BUCKET}/{key}"
        local = self.local_objects([key])
        for env in (
            self.env,
            {
                **self.env,
                "AWS_ENDPOINT_URL": "http://127.0.0.1:1",
                "AWS_ENDPOINT_URL_S3": self.server.endpoint_url,
            },
        ):
            with self.subTest(env=env["AWS_ENDPOINT_URL"]):
                result = run(["--jsonl", uri], env)
                self.quiet(result)
                self.assertEqual([steady(f) for f in objects(result)], local)

    def test_missing_key_and_bucket_are_one_line_each(self):
        uris = [
            self.server.uri(BUCKET, "corpus/no-such-key.parquet"),
            self.server.uri("no-such-bucket", "a.parquet"),
            self.server.uri(BUCKET, "no-such-prefix/"),
        ]
        lines = self.unreadable(run(uris, self.env), uris)
        self.assertIn("Path does not exist", lines[0])

    def test_stopped_server_is_one_line_per_file(self):
        uris = [
            self.server.uri(BUCKET, "corpus/" + CORPUS_FILES[0]),
            self.server.uri(BUCKET, "corpus/"),
        ]
        self.server.stop()
        try:
            result = run(["--footer-only", *uris], self.env)
        finally:
            self.server.start()
        for line in self.unreadable(result, uris):
            # "Could not connect to server" or, in older releases,
            # "Couldn't connect to server".
            self.assertRegex(line, "curlCode: 7, Could(n't| not) connect")
        # And back: the same data on the same port.
        again = run(["--footer-only", uris[0]], self.env)
        self.assertEqual(again.returncode, 0, again.stdout)


def without_s3():
    """A libarrow without S3: each s3:// file is its one line."""
    uris = ["s3://lake/a.parquet", "s3://lake/prefix/"]
    result = run(uris, {})
    lines = result.stdout.splitlines()
    ok = (
        result.returncode == 1
        and result.stderr == ""
        and len(lines) == 2
        and all(
            line.startswith(uri + ": unreadable: no file system for s3:// in ")
            for uri, line in zip(uris, lines, strict=True)
        )
    )
    print("no S3 in this libarrow:", result.stdout, result.stderr, sep="\n")
    return 0 if ok else 1


def main():
    global READ_CHECK
    if len(sys.argv) < 2:
        sys.exit("usage: python3 -m tests.read_check_s3_test READ_CHECK")
    READ_CHECK = sys.argv.pop(1)
    if "s3" not in schemes():
        sys.exit(without_s3())
    try:
        import boto3  # noqa: F401
    except ImportError:
        print("skipped: no boto3 in this Python (object_store/requirements.txt)")
        sys.exit(77)
    from object_store import seaweedfs

    try:
        seaweedfs.go()
    except seaweedfs.BuildError as error:
        print(f"skipped: no server to read from: {error}")
        sys.exit(77)
    unittest.main()


if __name__ == "__main__":
    main()

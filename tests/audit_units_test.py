"""The audit's parts that need no store or Spark (audit/): which objects a
run leaves out, how read-check's results become outcomes, and the merge of
parts into the results (a transient error replaced, one row per object, a
part written again by a retried task replacing the first).

    build/audit-venv/bin/python -m tests.audit_units_test"""

import datetime
import pathlib
import subprocess
import sys
import tempfile
import unittest

import pyarrow.parquet as pq

from audit import compare, lake, readcheck, results, task
from tests.usage import usage_error

TOOL = readcheck.Tool(
    path="read-check",
    version="read-check (reader-writer 1) for libparquet 27.0.0 (wheel)",
    library="27.0.0 wheel",
    file_systems=None,
    jsonl=False,
    files_from=False,
    footer_only=False,
)


def row(uri, outcome, minute=0, etag="e1", version=TOOL.version):
    return {
        "uri": uri,
        "etag": etag,
        "size": 10,
        "outcome": outcome,
        "read_check_version": version,
        "libparquet_version": TOOL.library,
        "audited_at": datetime.datetime(2027, 1, 1, 0, minute, tzinfo=datetime.UTC),
        "findings": [],
        "columns": [],
    }


class Classification(unittest.TestCase):
    def test_store_failures_and_the_files_own(self):
        cases = [
            # outcome, message, what a HEAD says, the audit's outcome
            ("verified", "", "present", "verified"),
            ("metadata lies", "chunk statistics in x: ...", "present", "metadata lies"),
            ("unreadable", "Couldn't deserialize thrift: ...", "present", "unreadable"),
            (
                "unreadable",
                "Parquet magic bytes not found in footer",
                "present",
                "unreadable",
            ),
            ("unreadable", "Path does not exist 'b/k'", "missing", "missing"),
            # A key read-check could not find that the store still holds, or a
            # store that no longer answers: read again next run.
            ("unreadable", "Path does not exist 'b/k'", "present", "transient error"),
            (
                "unreadable",
                "Path does not exist 'b/k'",
                "unreachable",
                "transient error",
            ),
            (
                "unreadable",
                "When reading information for key 'k' in bucket 'b': AWS Error "
                "NETWORK_CONNECTION during HeadObject operation: curlCode: 7, "
                "Couldn't connect to server",
                "unreachable",
                "transient error",
            ),
            (
                "unreadable",
                "AWS Error SLOW_DOWN: HTTP response code: 503",
                "present",
                "transient error",
            ),
            ("crash", "signal 11", "present", "crash"),
        ]
        for outcome, message, head, expected in cases:
            with self.subTest(message=message, head=head):
                self.assertEqual(
                    readcheck.classify(outcome, message, lambda h=head: h), expected
                )

    def test_head_tells_a_missing_key_from_an_outage(self):
        from botocore.exceptions import ClientError, EndpointConnectionError

        class Store:
            def __init__(self, error):
                self.error = error

            def head_object(self, **_):
                if self.error:
                    raise self.error

        def answer(status, code):
            return ClientError(
                {
                    "Error": {"Code": code},
                    "ResponseMetadata": {"HTTPStatusCode": status},
                },
                "HeadObject",
            )

        cases = [
            (None, "present"),
            (answer(404, "404"), "missing"),
            (answer(503, "SlowDown"), "unreachable"),
            (answer(403, "AccessDenied"), "unreachable"),
            (EndpointConnectionError(endpoint_url="http://store"), "unreachable"),
        ]
        for error, expected in cases:
            with self.subTest(error=error):
                self.assertEqual(lake.head(Store(error), "s3://b/k"), expected)

    def test_head_only_asked_for_a_missing_key(self):
        asked = []
        readcheck.classify(
            "unreadable", "curlCode: 28, Timeout was reached", asked.append
        )
        readcheck.classify("metadata lies", "Path does not exist", asked.append)
        self.assertEqual(asked, [])

    def test_first_finding_as_read_check_says_it(self):
        findings = [
            {
                "kind": "notice",
                "check": "padding",
                "column": "a",
                "row_group": 0,
                "page": None,
                "says": "",
                "holds": "n",
                "library_uses": True,
            },
            {
                "kind": "lie",
                "check": "chunk statistics",
                "column": "b",
                "row_group": 1,
                "page": 2,
                "says": "min is 1",
                "holds": "the data's is 0",
                "library_uses": False,
            },
        ]
        self.assertEqual(
            readcheck.first_finding(findings),
            "chunk statistics in b row group 1 page 2: min is 1, the data's is 0 "
            "(this libparquet ignores it; other readers may not)",
        )
        self.assertEqual(
            readcheck.first_finding(findings[:1]), "padding in a row group 0: n"
        )
        self.assertIsNone(readcheck.first_finding([]))


class Keying(unittest.TestCase):
    def test_part_name_fixed_by_the_keys(self):
        keys = [("s3://b/a", "e1", 1, "v", "l"), ("s3://b/b", "e2", 2, "v", "l")]
        name = results.part_name(keys, "verify")
        self.assertEqual(name, results.part_name(list(keys), "verify"))
        self.assertNotEqual(name, results.part_name(keys[:1], "verify"))
        self.assertNotEqual(name, results.part_name(keys, "footer-only"))
        changed = [("s3://b/a", "e9", 1, "v", "l"), keys[1]]
        self.assertNotEqual(name, results.part_name(changed, "verify"))

    def test_done_keys_leave_out_transient_errors(self):
        table = results.table(
            [row("s3://b/ok", "verified"), row("s3://b/down", "transient error")]
        )
        done = results.done_keys(table)
        ok = lake.Object("s3://b/ok", "e1", 10)
        self.assertIn(results.object_key(ok, TOOL), done)
        down = lake.Object("s3://b/down", "e1", 10)
        self.assertNotIn(results.object_key(down, TOOL), done)
        # Another etag or another read-check is a new audit.
        self.assertNotIn(
            results.object_key(lake.Object("s3://b/ok", "e2", 10), TOOL), done
        )
        other = readcheck.Tool(**{**TOOL.__dict__, "version": "other"})
        self.assertNotIn(results.object_key(ok, other), done)

    def test_inventory_keys_not_listed_are_missing(self):
        the_lake = lake.parse("s3://b/p/")
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "inventory"
            path.write_text(
                "# keys\np/a.parquet\n\ns3://b/p/gone.parquet\np/a.parquet\n"
            )
            uris = lake.inventory_keys(path, the_lake)
            self.assertEqual(uris, ["s3://b/p/a.parquet", "s3://b/p/gone.parquet"])
            path.write_text("s3://other/k\n")
            with self.assertRaisesRegex(ValueError, "not in b"):
                lake.inventory_keys(path, the_lake)
        objects = lake.from_inventory(uris, [lake.Object("s3://b/p/a.parquet", "e", 3)])
        self.assertEqual(objects[1], lake.Object("s3://b/p/gone.parquet", None, None))

    def test_lake_argument(self):
        self.assertEqual(lake.parse("s3://bucket/a/b/"), lake.Lake("bucket", "a/b/"))
        self.assertEqual(lake.parse("s3://bucket"), lake.Lake("bucket", ""))
        for bad in ("bucket/a", "s3:///a", "gs://b/"):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                lake.parse(bad)

    def test_read_check_is_handed_the_endpoint_in_the_uri(self):
        uri = "s3://b/k%20x.parquet"
        for env, wanted in (
            ({}, uri),
            (
                {"AWS_ENDPOINT_URL": "http://127.0.0.1:9000", "AWS_REGION": "r"},
                uri + "?endpoint_override=127.0.0.1:9000&scheme=http&region=r",
            ),
            (
                {
                    "AWS_ENDPOINT_URL": "http://a:1",
                    "AWS_ENDPOINT_URL_S3": "https://s3.example:443",
                },
                uri + "?endpoint_override=s3.example:443&scheme=https",
            ),
        ):
            with self.subTest(env=env):
                self.assertEqual(lake.for_read_check(uri, env), wanted)
        # A URI that already names its endpoint is left as it is.
        given = uri + "?endpoint_override=h:1"
        self.assertEqual(
            lake.for_read_check(given, {"AWS_ENDPOINT_URL": "http://x:2"}), given
        )


class Merge(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.out = pathlib.Path(self.folder.name)
        self.parts = self.out / "parts"

    def tearDown(self):
        self.folder.cleanup()

    def outcomes(self):
        table = results.read(self.out)
        uris = table["uri"].to_pylist()
        self.assertEqual(len(uris), len(set(uris)), "a uri twice")
        return dict(zip(uris, table["outcome"].to_pylist(), strict=True))

    def test_transient_replaced_and_one_row_per_uri(self):
        results.write_part(
            self.parts,
            "part-1.parquet",
            [
                row("s3://b/a", "transient error", 1),
                row("s3://b/b", "verified", 1),
                row("s3://b/c", "metadata lies", 1),
            ],
        )
        results.merge(self.out)
        self.assertEqual(
            self.outcomes(),
            {
                "s3://b/a": "transient error",
                "s3://b/b": "verified",
                "s3://b/c": "metadata lies",
            },
        )
        # The retry: a newer real outcome replaces the transient one; a
        # newer transient one does not replace a real one.
        results.write_part(
            self.parts,
            "part-2.parquet",
            [
                row("s3://b/a", "unreadable", 2),
                row("s3://b/c", "transient error", 3),
            ],
        )
        merged = results.merge(self.out)
        self.assertEqual(
            self.outcomes(),
            {
                "s3://b/a": "unreadable",
                "s3://b/b": "verified",
                "s3://b/c": "metadata lies",
            },
        )
        self.assertEqual(merged.num_rows, 3)
        self.assertEqual(results.part_files(self.parts), [])
        # The newest real row wins (an object changed and read again).
        results.write_part(
            self.parts, "part-3.parquet", [row("s3://b/b", "metadata lies", 4, "e2")]
        )
        results.merge(self.out)
        table = results.read(self.out).to_pylist()
        b = next(r for r in table if r["uri"] == "s3://b/b")
        self.assertEqual((b["outcome"], b["etag"]), ("metadata lies", "e2"))

    def test_a_retried_task_replaces_its_part(self):
        name = results.part_name([("s3://b/a", "e1", 10, "v", "l")], "verify")
        results.write_part(self.parts, name, [row("s3://b/a", "transient error", 1)])
        results.write_part(self.parts, name, [row("s3://b/a", "verified", 2)])
        self.assertEqual([p.name for p in results.part_files(self.parts)], [name])
        self.assertEqual(list(self.parts.iterdir()), [self.parts / name])
        results.merge(self.out)
        self.assertEqual(self.outcomes(), {"s3://b/a": "verified"})

    def test_results_always_readable_while_merging(self):
        results.write_part(self.parts, "part-1.parquet", [row("s3://b/a", "verified")])
        results.merge(self.out)
        first = (self.out / "results").resolve()
        results.write_part(self.parts, "part-2.parquet", [row("s3://b/b", "verified")])
        results.merge(self.out)
        # The link moved in one rename; the folder before it stays for a
        # reader that had listed it, and the one before that goes.
        self.assertTrue((self.out / "results").is_symlink())
        self.assertTrue(first.is_dir())
        results.merge(self.out)
        self.assertFalse(first.exists())
        files = list((self.out / "results").glob("*.parquet"))
        self.assertEqual(pq.read_table(files[0]).num_rows, 2)
        self.assertEqual(pq.read_schema(files[0]).names, results.SCHEMA.names)

    def test_row_from_read_check_json(self):
        made = task.row(
            TOOL,
            lake.Object("s3://b/a", "e1", 5),
            "metadata lies",
            "x",
            {
                "findings": [
                    {
                        "kind": "lie",
                        "check": "c",
                        "column": "k",
                        "row_group": 0,
                        "page": None,
                        "says": "s",
                        "holds": "h",
                        "library_uses": True,
                    }
                ],
                "census": {"created_by": "parquet-mr version 1.12.0"},
                "seconds": 0.5,
                "peak_rss_bytes": 1000,
                "columns": [
                    {
                        "path": "k",
                        "type": "INT32",
                        "values": 3,
                        "nulls": 0,
                        "digest": "ab",
                    }
                ],
            },
            fetched=True,
        )
        self.assertEqual(made["created_by"], "parquet-mr version 1.12.0")
        self.assertEqual(made["first_finding"], "c in k row group 0: s, h")
        self.assertEqual(
            (made["fetched_with"], made["peak_memory_bytes"]), ("boto3", 1000)
        )
        self.assertEqual(results.table([made]).num_rows, 1)


class Compare(unittest.TestCase):
    def test_what_changes_from_a_to_b(self):
        lie = {
            "kind": "lie",
            "check": "chunk statistics",
            "column": "x",
            "row_group": 0,
            "page": None,
            "says": "s",
            "holds": "h",
            "library_uses": True,
        }
        digest = [
            {"path": "x", "type": "INT32", "values": 1, "nulls": 0, "digest": "aa"}
        ]

        def side(**rows):
            made = []
            for name, (outcome, findings, digests) in rows.items():
                r = row(f"s3://b/{name}", outcome)
                r.update(message=None, findings=findings, columns=digests)
                made.append(r)
            summary = {
                "lake": "s3://b/",
                "read_check": "rc",
                "read_check_version": "v",
                "libparquet_version": "l",
                "fetch_note": None,
                "outcomes": {},
            }
            return summary, made

        a = side(
            same=("verified", [], digest),
            outcome=("unreadable", [], []),
            finding=("metadata lies", [lie], digest),
            values=("verified", [], digest),
            gone=("verified", [], digest),
        )
        b = side(
            same=("verified", [], digest),
            outcome=("verified", [], digest),
            finding=("metadata lies", [{**lie, "column": "y"}], digest),
            values=("verified", [], [{**digest[0], "digest": "bb"}]),
        )
        comparison = compare.compare({"A": a, "B": b})
        changed = {
            c["uri"].rsplit("/", 1)[1]: c["changed"] for c in comparison["changes"]
        }
        self.assertEqual(
            changed,
            {
                "outcome": ["outcome", "values"],
                "finding": ["findings"],
                "values": ["values"],
                "gone": ["outcome"],
            },
        )
        self.assertEqual(
            comparison["changed"], {"outcome": 2, "findings": 1, "values": 2}
        )
        self.assertEqual(compare.compare({"A": a, "B": a})["changes"], [])


class CommandLine(unittest.TestCase):
    def test_usage_errors_are_one_line_and_status_2(self):
        cases = [
            ([], "required: LAKE"),
            (["bucket/prefix"], "the lake must be s3://"),
            (["s3://b/", "--workers", "0"], "not a whole number above 0"),
            (["s3://b/", "--batch", "x"], "not a whole number above 0"),
            (["s3://b/", "--inventory", "no-such-inventory"], "no such file"),
            (["s3://b/", "--read-check", "no-such-read-check"], "no-such-read-check"),
            (["s3://b/", "--compare", "a"], "expected 2 arguments"),
        ]
        for arguments, words in cases:
            with self.subTest(arguments=arguments):
                self.assertIn(words, usage_error(self, "audit", arguments))

    def test_help_and_version(self):
        for flag, words in (("--help", "AWS_ENDPOINT_URL"), ("--version", "audit ")):
            run = subprocess.run(
                [sys.executable, "-m", "audit", flag],
                capture_output=True,
                text=True,
                check=False,
            )
            self.assertEqual((run.returncode, run.stderr), (0, ""))
            self.assertIn(words, run.stdout)


if __name__ == "__main__":
    unittest.main()

"""The test bucket: every kind of object a lake holds, with what read-check must
say of each.

    manifest = fill(server, "lake", generated=2000)
    manifest.save("build/object-store/lake.json")

Keys, by kind:

    corpus/WRITER/FILE.parquet    interop/corpus/, other implementations' files
    verify/FILE.parquet           the lie fixtures and their controls, as
                                  verify/lies.py makes them for make verify
    corrupt/NAME.parquet          truncated, bad magic, footer length past the end
    empty/empty.parquet           an object of no bytes
    generated/NNNNN.parquet       small files of many writers' settings
                                  (object_store/generated.py), for the benchmark
    .../NAME.parquet              "missing": named in the inventory, never uploaded

The expected outcome of a key is the one `read-check --verify` gives its
local copy (the same bytes on disk), or "missing".
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import hashlib
import json
import os
import pathlib
import struct
import tempfile

from object_store import generated as generated_files
from scripts.lib import read_check_runs  # read-check over many files at once
from verify import lies  # the lie fixtures, as make verify writes them

ROOT = pathlib.Path(__file__).resolve().parents[1]
CORPUS = ROOT / "interop" / "corpus"
CONTROLS = ROOT / "verify" / "controls"
READ_CHECK = ROOT / "build" / "release" / "read-check"

KINDS = ("corpus", "lie fixture", "control", "corrupt", "empty", "generated", "missing")
MISSING = "missing"
# In the inventory, not in the bucket: one in a prefix of its own, and one
# beside objects that are there.
MISSING_KEYS = (
    "missing/never-uploaded.parquet",
    "corpus/deleted-since.parquet",
    "generated/deleted-since.parquet",
)
# Uploads in flight at once.
UPLOADS = 16


@dataclasses.dataclass
class Entry:
    key: str
    kind: str
    expected: str  # read-check's outcome for the local copy, or "missing"
    size: int | None = None  # None for a missing key
    md5: str | None = None  # the ETag of a single-part upload
    source: str | None = None  # where it comes from, for a person

    def to_json(self) -> dict:
        return {k: v for k, v in dataclasses.asdict(self).items() if v is not None}


@dataclasses.dataclass
class Manifest:
    """Per key of the bucket (and of its inventory): its kind and the outcome
    read-check must give it."""

    bucket: str
    library: str  # the libparquet read-check gave the outcomes with
    entries: list[Entry]

    def __getitem__(self, key: str) -> Entry:
        for entry in self.entries:
            if entry.key == key:
                return entry
        raise KeyError(key)

    def keys(self, *kinds: str) -> list[str]:
        """The keys of those kinds (every kind when none is named)."""
        return [e.key for e in self.entries if not kinds or e.kind in kinds]

    def present(self) -> list[str]:
        """The keys uploaded, in key order (as a listing gives them)."""
        return sorted(e.key for e in self.entries if e.kind != MISSING)

    def inventory(self) -> list[str]:
        """Every key the bucket's inventory names, the missing ones too."""
        return sorted(e.key for e in self.entries)

    def to_json(self) -> dict:
        return {
            "bucket": self.bucket,
            "library": self.library,
            "entries": [e.to_json() for e in self.entries],
        }

    def save(self, path: str | os.PathLike) -> None:
        pathlib.Path(path).write_text(json.dumps(self.to_json(), indent=1) + "\n")

    @classmethod
    def load(cls, path: str | os.PathLike) -> Manifest:
        data = json.loads(pathlib.Path(path).read_text())
        return cls(
            data["bucket"], data["library"], [Entry(**e) for e in data["entries"]]
        )


def corrupt_copies(control: bytes) -> dict[str, bytes]:
    """Damaged copies of a good file: the three ways an object is most often
    broken (Parquet's file layout: parquet-format README.md, "File Format")."""
    footer_length = struct.unpack("<I", control[-8:-4])[0]
    return {
        "truncated.parquet": control[: len(control) // 2],
        "bad-magic.parquet": control[:-4] + b"PARX",
        "footer-past-end.parquet": control[:-8]
        + struct.pack("<I", footer_length + len(control))
        + b"PAR1",
        # The footer cut short: its length and magic are right, the bytes
        # before them are not a footer.
        "footer-cut.parquet": control[: -8 - footer_length // 2] + control[-8:],
    }


def objects(generated: int, scratch: pathlib.Path) -> list[tuple[str, str, bytes, str]]:
    """(key, kind, bytes, source) of every object to upload."""
    found = []
    for path in sorted(CORPUS.rglob("*.parquet")):
        relative = path.relative_to(CORPUS).as_posix()
        found.append(
            (
                f"corpus/{relative}",
                "corpus",
                path.read_bytes(),
                f"interop/corpus/{relative}",
            )
        )
    for item in lies.generate(CONTROLS, scratch / "lies"):
        kind = "lie fixture" if item["findings"] else "control"
        source = (
            f"verify/lies.py from verify/controls/{item.get('control', item['file'])}"
        )
        found.append(
            (
                f"verify/{item['file']}",
                kind,
                (scratch / "lies" / item["file"]).read_bytes(),
                source,
            )
        )
    control = (CONTROLS / lies.INDEXED).read_bytes()
    for name, data in corrupt_copies(control).items():
        found.append(
            (f"corrupt/{name}", "corrupt", data, f"verify/controls/{lies.INDEXED}")
        )
    found.append(("empty/empty.parquet", "empty", b"", "no bytes"))
    for name, data in generated_files.files(generated):
        found.append(
            (f"generated/{name}", "generated", data, "object_store/generated.py")
        )
    return found


def local_outcomes(
    read_check: str | os.PathLike, paths: list[pathlib.Path]
) -> list[str]:
    """The outcome `read-check --verify` gives each local file, in order."""
    jobs = [(["--verify"], path) for path in paths]
    results = read_check_runs.read_all(str(read_check), jobs, workers=4)
    return [result["outcome"] for result in results]


def library(read_check: str | os.PathLike) -> str:
    release, source, sanitized = read_check_runs.library(str(read_check))
    return f"{release} {source}" + (" sanitized" if sanitized else "")


def fill(
    server,
    bucket: str,
    generated: int = 2000,
    read_check: str | os.PathLike | None = None,
    progress=None,
) -> Manifest:
    """Uploads the test bucket to `server` (an object_store.server.Server),
    creating the bucket if need be, and returns its Manifest. Outcomes are
    read-check's (build/release/read-check unless named) on the local copies."""
    read_check = pathlib.Path(read_check or READ_CHECK)
    if not read_check.is_file():
        raise FileNotFoundError(
            f"no read-check at {read_check}: build it (make interop) or name one"
        )
    say = progress or (lambda message: None)
    client = server.client()
    with tempfile.TemporaryDirectory(prefix="object-store-bucket-") as folder:
        scratch = pathlib.Path(folder)
        say(f"making {generated} generated files, the corpus, fixtures and copies")
        found = objects(generated, scratch)
        local = scratch / "local"
        paths = []
        for key, _, data, _ in found:
            path = local / key
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
            paths.append(path)
        say(f"reading {len(paths)} local copies with read-check --verify")
        outcomes = local_outcomes(read_check, paths)
        existing = {b["Name"] for b in client.list_buckets().get("Buckets", [])}
        if bucket not in existing:
            client.create_bucket(Bucket=bucket)
        say(f"uploading {len(found)} objects to s3://{bucket}/")
        with concurrent.futures.ThreadPoolExecutor(UPLOADS) as pool:
            uploads = [
                pool.submit(client.put_object, Bucket=bucket, Key=key, Body=data)
                for key, _, data, _ in found
            ]
            for upload in uploads:
                upload.result()
    entries = [
        Entry(key, kind, outcome, len(data), hashlib.md5(data).hexdigest(), source)
        for (key, kind, data, source), outcome in zip(found, outcomes, strict=True)
    ]
    entries += [Entry(key, MISSING, MISSING) for key in MISSING_KEYS]
    return Manifest(bucket, library(read_check), entries)

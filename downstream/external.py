"""The downstream readers that are programs of their own, built under
build/downstream/READER/: each reads the files named on its command line
and prints one JSON line per file, {"file", "columns": {name: [values]}}
or {"file", "error"}, with times and timestamps as integers in the file's
own unit (or tagged with theirs: {"$ms"}, {"$us"}), INT96 as nanoseconds
or its 12 bytes, and tagged values ({"$int"}, {"$hex"}, {"$float"},
{"$decimal_be"}) where JSON alone would lose them."""

import decimal
import json
import os
import pathlib
import subprocess

import pyarrow as pa
import pyarrow.parquet as pq

from downstream import values

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("DOWNSTREAM_BUILD", ROOT / "build" / "downstream"))
# Each reader's command, with the files appended; its version file is
# written by its build (downstream/build.sh).
COMMANDS = {
    "hyparquet": ["node", str(BUILD / "hyparquet" / "read.mjs")],
    "rust-parquet": [str(BUILD / "rust-parquet" / "target" / "release" / "read-files")],
    "parquet-java": [
        "java",
        "-XX:TieredStopAtLevel=1",
        "-cp",
        "@CLASSPATH@",
        "downstream.ReadFiles",
    ],
}
SECONDS_PER_RUN = 900


class ProgramCrash(RuntimeError):
    """The reader's program ended before it said anything of the file."""


def untag(value):
    if isinstance(value, dict):
        if "$ms" in value:
            return values.Micros(value["$ms"] * 1000)
        if "$us" in value:
            return values.Micros(value["$us"])
        if "$decimal_be" in value:
            unscaled = int.from_bytes(
                bytes.fromhex(value["$decimal_be"]), "big", signed=True
            )
            return decimal.Decimal(unscaled).scaleb(-value["scale"])
        if "$int" in value:
            return int(value["$int"])
        if "$hex" in value:
            return bytes.fromhex(value["$hex"])
        if "$float" in value:
            return float(value["$float"])
        return {k: untag(v) for k, v in value.items()}
    if isinstance(value, list):
        return [untag(v) for v in value]
    return value


def int96_micros(value):
    if isinstance(value, (bytes, bytearray)):
        nanos = int.from_bytes(value[:8], "little")
        day = int.from_bytes(value[8:12], "little", signed=True)
        return (day - 2440588) * 86_400 * 10**6 + nanos // 1000
    return values.micros(value, "ns")


class External:
    def __init__(self, name):
        self.name = name
        folder = BUILD / name
        version_file = folder / "version"
        if not version_file.is_file():
            raise SystemExit(
                f"{name}: not built ({version_file} is missing: "
                f"run downstream/build.sh {name})"
            )
        self.version = version_file.read_text().strip()
        self.command = [
            part.replace("@CLASSPATH@", self.classpath(folder))
            for part in COMMANDS[name]
        ]
        self.results = {}

    @staticmethod
    def classpath(folder):
        listing = folder / "classpath.txt"
        if not listing.is_file():
            return ""
        return f"{folder / 'target' / 'classes'}:{listing.read_text().strip()}"

    def prepare(self, paths):
        """Reads every file in one run of the program."""
        run = subprocess.run(
            self.command + list(paths),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            check=False,
            timeout=SECONDS_PER_RUN,
        )
        for line in run.stdout.splitlines():
            try:
                entry = json.loads(line)
            except json.JSONDecodeError:
                continue
            self.results[entry["file"]] = entry
        self.last_error = (
            run.stderr.strip().splitlines() or [f"exited with status {run.returncode}"]
        )[-1]

    def read(self, path):
        if path not in self.results:
            self.prepare([path])
        entry = self.results.get(path)
        if entry is None:
            raise ProgramCrash(self.last_error)
        if "error" in entry:
            raise RuntimeError(entry["error"])
        columns = {name: untag(read) for name, read in entry["columns"].items()}
        schema = pq.read_schema(path)
        physical = {}
        metadata = pq.read_metadata(path)
        for i in range(metadata.num_columns):
            column = metadata.schema.column(i)
            physical[column.path.split(".")[0]] = column.physical_type
        for field in schema:
            if field.name not in columns:
                continue
            kind = field.type
            if physical.get(field.name) == "INT96":
                columns[field.name] = [int96_micros(v) for v in columns[field.name]]
            elif (
                pa.types.is_time(kind)
                or pa.types.is_timestamp(kind)
                or pa.types.is_duration(kind)
            ):
                columns[field.name] = [
                    values.micros(v, kind.unit) for v in columns[field.name]
                ]
        return columns

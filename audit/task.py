"""One Spark task: read-check over a batch of objects, each result mapped
back to its object by input order, classified, and written as the batch's
part file."""

import dataclasses
import os
import pathlib
import tempfile
import time

from audit import lake, readcheck, results


@dataclasses.dataclass(frozen=True)
class Batch:
    """What a task needs, pickled to the executor: the objects, the tool,
    where parts go, and the driver's AWS environment."""

    objects: tuple
    tool: readcheck.Tool
    parts: str
    name: str
    footer_only: bool
    fetch: bool
    env: dict


def _fetch_error(error):
    """A boto3 GET's failure: "missing" for the store's 404, else a
    transient error."""
    from botocore.exceptions import ClientError  # pylint: disable=import-outside-toplevel

    if isinstance(error, ClientError):
        status = error.response.get("ResponseMetadata", {}).get("HTTPStatusCode")
        code = str(error.response.get("Error", {}).get("Code", ""))
        if status == 404 or code in ("404", "NoSuchKey", "NotFound"):
            return results.MISSING
    return results.TRANSIENT


def row(tool, obj, outcome, message, result=None, fetched=False):
    """The results row of one object."""
    result = result or {}
    findings = result.get("findings") or []
    return {
        "uri": obj.uri,
        "etag": obj.etag,
        "size": obj.size,
        "outcome": outcome,
        "message": message or None,
        "first_finding": readcheck.first_finding(findings),
        "findings": findings,
        "created_by": readcheck.created_by(result),
        "read_check_version": tool.version,
        "libparquet_version": tool.library,
        "seconds": result.get("seconds"),
        "peak_memory_bytes": result.get("peak_rss_bytes"),
        "fetched_with": "boto3" if fetched else None,
        "audited_at": results.now(),
        "columns": result.get("columns") or [],
    }


def writer(path):
    """created_by of a fetched copy's footer, for a read-check whose JSON
    does not give it; None for a file whose footer does not parse."""
    import pyarrow.parquet as pq  # pylint: disable=import-outside-toplevel

    try:
        return pq.read_metadata(path).created_by
    except Exception:  # noqa: BLE001 (read-check has said why already)
        return None


def audit(batch):
    """The batch's rows, in its order."""
    env = {**os.environ, **batch.env}
    s3 = None

    def store():
        nonlocal s3
        if s3 is None:
            s3 = lake.client(batch.env)
        return s3

    with tempfile.TemporaryDirectory(prefix="audit-") as folder:
        inputs, readable, rows = [], [], [None] * len(batch.objects)
        for index, obj in enumerate(batch.objects):
            if not batch.fetch:
                inputs.append(obj.uri)
                readable.append(index)
                continue
            bucket, key = lake.split(obj.uri)
            local = pathlib.Path(folder) / f"{index:06d}.parquet"
            try:
                store().download_file(bucket, key, str(local))
            except Exception as error:  # noqa: BLE001 (a failed GET is a row)
                outcome = _fetch_error(error)
                rows[index] = row(
                    batch.tool, obj, outcome, f"boto3: {error}"[:1000], fetched=True
                )
                continue
            inputs.append(str(local))
            readable.append(index)
        if inputs:
            found = readcheck.run(batch.tool, inputs, batch.footer_only, env)
            census = {}
            if (
                not batch.footer_only
                and batch.tool.footer_only
                and not all(readcheck.created_by(r) for r in found)
            ):
                # The verification's JSON has no writer: the footer-only
                # census (two requests a file) gives it.
                for index, result in zip(
                    readable,
                    readcheck.run(batch.tool, inputs, True, env),
                    strict=True,
                ):
                    census[index] = readcheck.created_by(result)
            for index, result in zip(readable, found, strict=True):
                obj = batch.objects[index]
                outcome = readcheck.classify(
                    result.get("outcome"),
                    result.get("message"),
                    lambda uri=obj.uri: lake.head(store(), uri),
                )
                made = row(
                    batch.tool, obj, outcome, result.get("message"), result, batch.fetch
                )
                made["created_by"] = (
                    made["created_by"]
                    or census.get(index)
                    or (writer(inputs[readable.index(index)]) if batch.fetch else None)
                )
                rows[index] = made
    return rows


def run(batch):
    """The task: the rows written as the batch's part; returns what the
    driver tallies (and the rows, for a driver that cannot see the parts
    folder)."""
    from pyspark import TaskContext  # pylint: disable=import-outside-toplevel

    started = time.monotonic()
    rows = audit(batch)
    results.write_part(batch.parts, batch.name, rows)
    context = TaskContext.get()
    return {
        "name": batch.name,
        "rows": rows,
        "attempt": context.attemptNumber() if context else 0,
        "seconds": time.monotonic() - started,
    }

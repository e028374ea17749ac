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


# The outcomes of a file whose footer was read: the census can name its
# writer.
READ_WHOLE = {
    "verified",
    "verified with notices",
    "metadata lies",
    "read",
    "round trip",
}


def writer(path):
    """created_by of a fetched copy's footer, for a read-check whose JSON
    does not give it; None for a file whose footer does not parse."""
    import pyarrow.parquet as pq  # pylint: disable=import-outside-toplevel

    try:
        return pq.read_metadata(path).created_by
    except Exception:  # noqa: BLE001 (read-check has said why already)
        return None


class Store:
    """The task's S3 client, made when first needed, and whether the store
    still answers."""

    def __init__(self, env):
        self.env, self.s3, self.down = env, None, None

    def client(self):
        if self.s3 is None:
            self.s3 = lake.client(self.env)
        return self.s3

    def answers(self, uri):
        """False (and why, in .down) when the store does not answer a HEAD
        of the bucket: an outage, not the objects' doing."""
        self.down = lake.unreachable(self.client(), lake.split(uri)[0])
        return self.down is None


def not_read(tool, obj, store):
    return row(
        tool,
        obj,
        results.TRANSIENT,
        f"not read: the store did not answer ({store.down})"[:1000],
    )


def fetch(batch, store, folder, rows):
    """The batch's objects fetched with boto3 into FOLDER: the local paths
    to read and their indexes; a failed GET is its row already."""
    inputs, readable = [], []
    for index, obj in enumerate(batch.objects):
        if store.down:
            rows[index] = not_read(batch.tool, obj, store)
            continue
        bucket, key = lake.split(obj.uri)
        local = pathlib.Path(folder) / f"{index:06d}.parquet"
        try:
            store.client().download_file(bucket, key, str(local))
        except Exception as error:  # noqa: BLE001 (a failed GET is a row)
            outcome = results.MISSING if lake.not_found(error) else results.TRANSIENT
            if outcome == results.TRANSIENT:
                store.answers(obj.uri)
            rows[index] = row(
                batch.tool, obj, outcome, f"boto3: {error}"[:1000], fetched=True
            )
            continue
        inputs.append(str(local))
        readable.append(index)
    return inputs, readable


def audit(batch):
    """The batch's rows, in its order. A store that does not answer before
    the batch, or stops answering during it, makes the objects not read
    yet transient errors at once, rather than each waiting out the SDK's
    retries."""
    env = {**os.environ, **batch.env}
    store = Store(batch.env)
    rows = [None] * len(batch.objects)
    if not store.answers(batch.objects[0].uri):
        return [not_read(batch.tool, obj, store) for obj in batch.objects]
    with tempfile.TemporaryDirectory(prefix="audit-") as folder:
        if batch.fetch:
            inputs, readable = fetch(batch, store, folder, rows)
        else:
            inputs = [lake.for_read_check(obj.uri, env) for obj in batch.objects]
            readable = list(range(len(inputs)))

        def outcome_of(position, result):
            obj = batch.objects[readable[position]]
            return readcheck.classify(
                result.get("outcome"),
                result.get("message"),
                lambda: lake.head(store.client(), obj.uri),
            )

        outcomes, obj_uri = [], batch.objects[0].uri

        def go_on(position, result):
            outcomes.append(outcome_of(position, result))
            return outcomes[-1] != results.TRANSIENT or store.answers(obj_uri)

        found = (
            readcheck.run(batch.tool, inputs, batch.footer_only, env, go_on)
            if inputs
            else []
        )
        if len(outcomes) < len(found):  # --json: no results while it runs
            outcomes = [outcome_of(i, r) for i, r in enumerate(found)]
        census = {}
        # The verification's JSON has no writer: the footer-only census
        # (two requests a file) gives it, for the files that were read.
        wanted = [
            position
            for position, result in enumerate(found)
            if not readcheck.created_by(result) and outcomes[position] in READ_WHOLE
        ]
        if (
            wanted
            and not batch.footer_only
            and batch.tool.footer_only
            and not batch.fetch
        ):
            more = readcheck.run(batch.tool, [inputs[p] for p in wanted], True, env)
            census = {
                p: readcheck.created_by(r) for p, r in zip(wanted, more, strict=True)
            }
        for position, result in enumerate(found):
            index = readable[position]
            made = row(
                batch.tool,
                batch.objects[index],
                outcomes[position],
                result.get("message"),
                result,
                batch.fetch,
            )
            made["created_by"] = (
                made["created_by"]
                or census.get(position)
                or (writer(inputs[position]) if batch.fetch else None)
            )
            rows[index] = made
    for index, obj in enumerate(batch.objects):
        if rows[index] is None:  # after the store stopped answering
            rows[index] = not_read(batch.tool, obj, store)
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

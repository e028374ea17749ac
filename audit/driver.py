"""The driver: lists the lake, leaves out what the results already hold,
fans the rest out to Spark's executors in batches, shows progress, and
merges the parts into OUT/results/."""

import collections
import json
import os
import pathlib
import sys
import threading
import time

from audit import bundle, lake, results, task

# Attempts of a task in local mode (local[N,F]): a task whose read-check or
# Python worker died runs again.
LOCAL_ATTEMPTS = 4

QUIET_LOGS = """\
# A pyspark driver counts as a shell, whose level Spark sets to WARN (and
# says so) unless the root is WARN already: the root stays WARN, and every
# logger under it is quieter. A task that fails is counted and retried by
# the audit, not logged with its trace.
rootLogger.level = warn
rootLogger.appenderRef.stderr.ref = console
appender.console.type = Console
appender.console.name = console
appender.console.target = SYSTEM_ERR
appender.console.layout.type = PatternLayout
appender.console.layout.pattern = %d{HH:mm:ss} %p %c{1}: %m%n
logger.spark.name = org.apache.spark
logger.spark.level = error
logger.hadoop.name = org.apache.hadoop
logger.hadoop.level = error
logger.executor.name = org.apache.spark.executor.Executor
logger.executor.level = off
logger.tasks.name = org.apache.spark.scheduler.TaskSetManager
logger.tasks.level = off
"""


def package_zip(out):
    """The audit package as a zip for the executors' PYTHONPATH, unless it
    already comes from one (spark-submit --py-files)."""
    if not pathlib.Path(__file__).resolve().parent.is_dir():
        return None
    return bundle.write(pathlib.Path(out) / "audit.zip", ("audit",))


def spark_context(options, out):
    """Spark's context: the --master given, the one spark-submit set, or
    local[WORKERS,ATTEMPTS]; Spark's own progress bar and logs quiet."""
    # The workers run this interpreter (its venv has pyarrow and boto3)
    # unless the user's Spark says otherwise.
    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    from pyspark import SparkConf, SparkContext  # pylint: disable=import-outside-toplevel

    logs = pathlib.Path(out) / "log4j2.properties"
    logs.write_text(QUIET_LOGS)
    conf = SparkConf().setAppName("audit")
    if options.master:
        conf.setMaster(options.master)
    elif not conf.contains("spark.master"):
        conf.setMaster(f"local[{options.workers},{LOCAL_ATTEMPTS}]")
    conf.set("spark.ui.showConsoleProgress", "false")
    conf.set("spark.ui.enabled", "false")
    conf.set("spark.task.maxFailures", str(LOCAL_ATTEMPTS))
    java = f"-Dlog4j2.configurationFile=file:{logs.resolve()}"
    # The driver's JVM starts from PYSPARK_SUBMIT_ARGS (unless spark-submit
    # started it already): its own logs below errors from the start.
    os.environ.setdefault(
        "PYSPARK_SUBMIT_ARGS", f"--driver-java-options {java} pyspark-shell"
    )
    conf.set("spark.executor.extraJavaOptions", java)
    # The JVM (and the Python workers it starts) write to OUT/spark.log:
    # its start-up notes would otherwise break into the progress line.
    saved = os.dup(2)
    try:
        with open(pathlib.Path(out) / "spark.log", "ab") as log:
            os.dup2(log.fileno(), 2)
            context = SparkContext.getOrCreate(conf)
    finally:
        os.dup2(saved, 2)
        os.close(saved)
    context.setLogLevel("ERROR")
    archive = package_zip(out)
    if archive:
        context.addPyFile(str(archive))
    return context


class Progress:
    """One line on standard error: files done of the total, files/s, MB/s,
    time left; rewritten in place on a terminal, every few seconds
    otherwise."""

    def __init__(self, total, size, stream=sys.stderr):
        self.total, self.size, self.stream = total, size, stream
        self.started = time.monotonic()
        self.last = 0.0
        self.tty = stream.isatty()

    def line(self, files, done_bytes):
        elapsed = max(time.monotonic() - self.started, 1e-6)
        rate = files / elapsed
        left = (self.total - files) / rate if rate else None
        return (
            f"audit: {files}/{self.total} files, {rate:.1f} files/s, "
            f"{done_bytes / elapsed / 1e6:.1f} MB/s, "
            + (f"{left:.0f} s left" if left is not None else "time left unknown")
        )

    def show(self, files, done_bytes, final=False):
        now = time.monotonic()
        if not final and now - self.last < (0.5 if self.tty else 5):
            return
        self.last = now
        text = self.line(files, done_bytes)
        if self.tty:
            self.stream.write("\r" + text.ljust(78) + ("\n" if final else ""))
        else:
            self.stream.write(text + "\n")
        self.stream.flush()


def batch_size(count, largest, parallelism):
    """Files a batch: at most --batch, and fewer when that leaves cores
    idle (two tasks a core, so that a slow batch does not end the run
    alone)."""
    return max(1, min(largest, -(-count // (2 * parallelism))))


def batches_of(todo, tool, options, out, fetch, env, size):
    mode = "footer-only" if options.footer_only else "verify"
    made = []
    for start in range(0, len(todo), size):
        objects = tuple(todo[start : start + size])
        name = results.part_name([results.object_key(o, tool) for o in objects], mode)
        made.append(
            task.Batch(
                objects=objects,
                tool=tool,
                parts=str(pathlib.Path(out).resolve() / "parts"),
                name=name,
                footer_only=options.footer_only,
                fetch=fetch,
                env=env,
            )
        )
    return made


def run_batches(options, out, tool, todo, fetch, env):
    """The objects in batches on Spark, progress shown while they run;
    returns the number of batches and how many tasks Spark ran again."""
    context = spark_context(options, out)
    size = batch_size(len(todo), options.batch, context.defaultParallelism)
    batches = batches_of(todo, tool, options, out, fetch, env, size)
    parts = pathlib.Path(out) / "parts"
    progress = Progress(
        sum(len(b.objects) for b in batches),
        sum(o.size or 0 for b in batches for o in b.objects),
    )
    returned, failure = [], []

    def job():
        try:
            rdd = context.parallelize(batches, len(batches))
            returned.extend(rdd.map(task.run).collect())
        except Exception as error:  # noqa: BLE001 (reported by the driver)
            failure.append(error)

    worker = threading.Thread(target=job, daemon=True)
    worker.start()
    tracker = context.statusTracker()
    failed = {}
    while worker.is_alive():
        worker.join(0.5)
        for stage in tracker.getActiveStageIds():
            info = tracker.getStageInfo(stage)
            if info:
                failed[stage] = max(failed.get(stage, 0), info.numFailedTasks)
        seen = [b for b in batches if (parts / b.name).exists()]
        progress.show(
            sum(len(b.objects) for b in seen),
            sum(o.size or 0 for b in seen for o in b.objects),
        )
    if failure:
        message = str(failure[0]).strip().splitlines()
        raise SystemExit(
            f"audit: the Spark job failed: {message[-1] if message else failure[0]}"
        )
    progress.show(progress.total, progress.size, final=True)
    # A driver that does not share the parts folder with its executors
    # writes the parts from what the tasks returned.
    for item in returned:
        if not (parts / item["name"]).exists():
            results.write_part(parts, item["name"], item["rows"])
    retried = sum(1 for item in returned if item["attempt"] > 0)
    return len(batches), max(retried, sum(failed.values()))


def audit(options, tool, out, log=print):
    """One audit of the lake into OUT; returns the summary."""
    started = time.monotonic()
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    the_lake = lake.parse(options.lake)
    env = lake.environment()
    try:
        s3 = lake.client(env)
        listed = lake.listing(s3, the_lake)
    except Exception as error:  # noqa: BLE001 (one line, whatever the SDK raised)
        raise SystemExit(f"audit: cannot list {options.lake}: {error}") from error
    if options.inventory:
        try:
            uris = lake.inventory_keys(options.inventory, the_lake)
        except (OSError, ValueError) as error:
            raise SystemExit(f"audit: {error}") from error
        objects = lake.from_inventory(uris, listed)
    else:
        objects = listed
    # Parts a killed run left behind count: merged first.
    if results.part_files(out / "parts"):
        previous = results.merge(out)
    else:
        previous = results.read(out)
    done = results.done_keys(previous)
    todo = [o for o in objects if results.object_key(o, tool) not in done]
    absent = [o for o in todo if o.etag is None]
    readable = [o for o in todo if o.etag is not None]
    if absent:
        keys = [results.object_key(o, tool) for o in absent]
        results.write_part(
            out / "parts",
            results.part_name(keys, "missing"),
            [
                task.row(tool, o, results.MISSING, "not in the listing of the lake")
                for o in absent
            ],
        )
    # Fetched where the build cannot read the store, or where asked.
    fetch = options.fetch or not tool.opens_s3
    retried = tasks = 0
    log(
        f"audit: {len(objects)} objects in {options.lake}: {len(readable)} to "
        f"read, {len(objects) - len(todo)} already in the results"
        + (f", {len(absent)} missing" if absent else "")
    )
    if readable:
        tasks, retried = run_batches(options, out, tool, readable, fetch, env)
    merged = results.merge(out)
    seconds = time.monotonic() - started
    wanted = {o.uri for o in objects}
    rows = [r for r in merged.to_pylist() if r["uri"] in wanted]
    counts = collections.Counter(r["outcome"] for r in rows)
    audited = len(readable)
    size = sum(o.size or 0 for o in readable)
    summary = {
        "lake": options.lake,
        "objects": len(objects),
        "audited_now": audited,
        "already_audited": len(objects) - len(todo),
        "missing_from_listing": len(absent),
        "outcomes": dict(sorted(counts.items())),
        "transient_errors": counts.get(results.TRANSIENT, 0),
        "tasks": tasks,
        "tasks_retried": retried,
        "seconds": round(seconds, 3),
        "files_per_second": round(audited / seconds, 2) if audited else None,
        "mb_per_second": round(size / seconds / 1e6, 3) if audited else None,
        "read_check": tool.path,
        "read_check_version": tool.version,
        "libparquet_version": tool.library,
        "file_systems": sorted(tool.file_systems) if tool.file_systems else [],
        "mode": "footer-only" if options.footer_only else "verify",
        "fetched_with": "boto3" if fetch and audited else None,
        "fetch_note": (
            (
                "every object was fetched with boto3 into a temporary folder "
                "and read there (--fetch)"
                if tool.opens_s3
                else f"this read-check (libparquet {tool.library}) has no s3 "
                "file system: every object was fetched with boto3 into a "
                "temporary folder and read there"
            )
            if fetch and audited
            else None
        ),
        "results_rows": merged.num_rows,
        "made": results.now().strftime("%Y-%m-%d %H:%M UTC"),
    }
    (out / "summary.json").write_text(json.dumps(summary, indent=2) + "\n")
    return summary, rows


def summary_lines(summary, out):
    counts = ", ".join(f"{k} {v}" for k, v in summary["outcomes"].items())
    lines = [f"audit: {summary['objects']} objects: {counts or 'none'}"]
    if summary["audited_now"]:
        lines.append(
            f"audit: {summary['audited_now']} read now in {summary['seconds']:.1f} s, "
            f"{summary['files_per_second']:.1f} files/s, "
            f"{summary['mb_per_second']:.2f} MB/s, {summary['tasks']} tasks"
            + (
                f" ({summary['tasks_retried']} run again)"
                if summary["tasks_retried"]
                else ""
            )
        )
    else:
        lines.append("audit: nothing new to read: every object is in the results")
    if summary["fetch_note"]:
        lines.append(f"audit: {summary['fetch_note']}")
    if summary["transient_errors"]:
        lines.append(
            f"audit: {summary['transient_errors']} transient errors: run again "
            "to retry them"
        )
    lines.append(f"audit: {out / 'results'}/, {out / 'summary.json'}")
    return lines

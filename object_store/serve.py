"""Runs a SeaweedFS S3 server on 127.0.0.1 for a person to try the lake tools on.

    python3 -m object_store.serve [--bucket NAME] [--fill [--generated N]]
                                  [--read-check PATH]

Builds SeaweedFS the first time, starts it on free ports with a bucket (by
default "lake"; --fill uploads the test bucket into it and writes its
manifest under build/object-store/), prints the AWS_* variables to export
and a read-check and a make audit line to try, and serves until Ctrl-C,
which stops it and removes its data.
"""

from __future__ import annotations

import re
import shlex
import signal
import sys
import time

from object_store import bucket as test_bucket
from object_store import seaweedfs
from object_store.cli import Parser
from object_store.server import Server, ServerError

# S3's rule for bucket names, as SeaweedFS applies it.
BUCKET_NAME = re.compile(r"[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]")


def parse(argv):
    parser = Parser(
        "python3 -m object_store.serve",
        "Run a SeaweedFS S3 server on 127.0.0.1 with a bucket, print the AWS_* "
        "variables for it, and serve until Ctrl-C.",
    )
    parser.add_argument("--bucket", default="lake", help="the bucket (lake)")
    parser.add_argument(
        "--fill", action="store_true", help="upload the test bucket into it"
    )
    parser.add_argument(
        "--generated",
        type=int,
        metavar="N",
        help="with --fill: this many generated files (2000)",
    )
    parser.add_argument(
        "--read-check",
        default=str(test_bucket.READ_CHECK.relative_to(test_bucket.ROOT)),
        metavar="PATH",
        help="the read-check that gives --fill its expected outcomes, and that "
        "the example runs (build/release/read-check)",
    )
    args = parser.parse_args(argv)
    if not BUCKET_NAME.fullmatch(args.bucket):
        parser.error(
            f"--bucket {args.bucket}: a bucket name is 3 to 63 lower-case "
            "letters, digits, dots and hyphens"
        )
    if args.generated is not None and not args.fill:
        parser.error("--generated needs --fill")
    if args.generated is not None and args.generated < 0:
        parser.error(f"--generated {args.generated}: it must be 0 or more")
    return args


def say(message: str) -> None:
    print(message, file=sys.stderr, flush=True)


def serve(args) -> int:
    server = Server()
    with server:
        example = server.uri(args.bucket, "")
        if args.fill:
            manifest = test_bucket.fill(
                server,
                args.bucket,
                generated=2000 if args.generated is None else args.generated,
                read_check=args.read_check,
                progress=say,
            )
            path = seaweedfs.BUILD / f"{args.bucket}-manifest.json"
            manifest.save(path)
            say(f"{len(manifest.present())} objects; manifest {path}")
            example = server.uri(args.bucket, manifest.keys("corpus")[0])
        else:
            server.client().create_bucket(Bucket=args.bucket)
        print(f"# SeaweedFS S3 at {server.endpoint_url}, bucket {args.bucket}")
        print(f"# data and log in {server.folder}")
        for name, value in server.env().items():
            print(f"export {name}={shlex.quote(value)}")
        print(f"{args.read_check} --verify {shlex.quote(example)}")
        print(f"make audit LAKE=s3://{args.bucket}/")
        say("Serving; Ctrl-C stops the server and removes its data.")
        while server.running:
            time.sleep(0.5)
        say(f"SeaweedFS stopped by itself (log: {server.log})")
        return 1


def main(argv=None) -> int:
    args = parse(argv)
    # A kill stops the server as Ctrl-C does.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        return serve(args)
    except KeyboardInterrupt:
        say("Stopped.")
        return 0
    except (ServerError, seaweedfs.BuildError, FileNotFoundError) as error:
        say(str(error))
        return 1


if __name__ == "__main__":
    sys.exit(main())

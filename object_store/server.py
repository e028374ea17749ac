"""A real S3 server on loopback: SeaweedFS's `weed server` with its filer and S3
gateway, on free ports of 127.0.0.1, with a data folder of its own.

    with Server() as server:
        server.client().put_object(Bucket="lake", Key="a.parquet", Body=data)
        subprocess.run(["read-check", server.uri("lake", "a.parquet")],
                       env={**os.environ, **server.env()})
        server.stop()   # an outage: nothing answers on its ports
        server.start()  # the same ports and the same data again

The folder (a temporary one) holds the data, the S3 identities file and the
server's log; stop() keeps it, close() (the end of the `with`, or the
interpreter's exit) stops the server and removes it.

start() returns once the server reads and lists. Writes can take longer at
first: SeaweedFS's master holds back its first volume of a fresh store for a
heartbeat (about 5 s), and after a restart it takes no write for three (15 s)
while its volume servers report; an upload then waits, it does not fail.
"""

from __future__ import annotations

import contextlib
import ctypes
import json
import os
import pathlib
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import weakref

from object_store import seaweedfs

HOST = "127.0.0.1"
# The parts `weed server` runs; each also serves gRPC on its port + 10000,
# SeaweedFS's own convention.
PARTS = ("master", "volume", "filer", "s3")
GRPC_OFFSET = 10000
# How long a start may take before it is a failure: a loaded two-core
# machine takes seconds, not tens of them.
START_TIMEOUT = 60.0
# After the volume server and the filer have closed their ports.
STOP_GRACE = 0.5
STOP_TIMEOUT = 20.0


class ServerError(RuntimeError):
    """The server did not come up or go down; one line, naming its log."""


def _bindable(port: int) -> bool:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        # As Go's listeners do: a closed connection's TIME_WAIT does not
        # hold the port, a listener does.
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((HOST, port))
        except OSError:
            return False
    return True


def _free_ports() -> dict[str, int]:
    """A port for each part, whose gRPC port (+10000) is free too."""
    chosen: dict[str, int] = {}
    taken: set[int] = set()
    rng = random.Random()
    while len(chosen) < len(PARTS):
        port = rng.randrange(20000, 65535 - GRPC_OFFSET)
        pair = {port, port + GRPC_OFFSET}
        if pair & taken or not all(_bindable(p) for p in pair):
            continue
        chosen[PARTS[len(chosen)]] = port
        taken |= pair
    return chosen


def _listening(port: int) -> bool:
    """Whether something accepts connections on the port: a probe that binds
    would fail too while closed connections linger on it."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(1)
        return probe.connect_ex((HOST, port)) == 0


def _die_with_parent() -> None:
    # A test run killed from outside (a CTest timeout) takes the server
    # with it: the kernel sends SIGTERM when the parent goes.
    PR_SET_PDEATHSIG = 1
    with contextlib.suppress(OSError, AttributeError):
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _answers(url: str, statuses: tuple[int, ...]) -> bytes | None:
    """The body of url when it answers with one of statuses, else None."""
    try:
        with urllib.request.urlopen(url, timeout=2) as response:
            return response.read() if response.status in statuses else None
    except urllib.error.HTTPError as error:
        return error.read() if error.code in statuses else None
    except OSError:
        return None


def _stop_process(process: subprocess.Popen, ports: dict[str, int]) -> None:
    """SIGTERM; once the parts that hold data (the volume server, the filer)
    have closed their ports, what is left is the filer's last flush of its
    change log, which SeaweedFS retries for about 15 s against the volume
    server already gone: that wait is cut short."""
    data_ports = (
        [ports["volume"], ports["volume"] + GRPC_OFFSET, ports["filer"] + GRPC_OFFSET]
        if ports
        else []
    )
    process.terminate()
    deadline = time.monotonic() + STOP_TIMEOUT
    closed_at = None
    while process.poll() is None and time.monotonic() < deadline:
        if closed_at is None and not any(_listening(p) for p in data_ports):
            closed_at = time.monotonic()
        if closed_at is not None and time.monotonic() > closed_at + STOP_GRACE:
            break
        time.sleep(0.05)
    if process.poll() is None:
        process.kill()
    process.wait()
    # `weed server` also serves each part's gRPC on a Unix socket of a fixed
    # name in /tmp, which a killed process leaves behind.
    for part, port in ports.items():
        socket_file = pathlib.Path(
            f"/tmp/seaweedfs-{part}-grpc-{port + GRPC_OFFSET}.sock"
        )
        with contextlib.suppress(OSError):
            if socket_file.is_socket():
                socket_file.unlink()


class Server:
    """SeaweedFS serving S3 on 127.0.0.1, as a context manager."""

    access_key = "lake-test-access-key"
    secret_key = "lake-test-secret-key"
    region = "us-east-1"

    def __init__(self) -> None:
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="object-store-"))
        self.data = self.folder / "data"
        self.data.mkdir()
        self.log = self.folder / "weed.log"
        self.ports: dict[str, int] = {}
        self._process: subprocess.Popen | None = None
        self._failed = False  # a start that failed keeps the folder and log
        self._identities = self.folder / "s3.json"
        self._identities.write_text(
            json.dumps(
                {
                    "identities": [
                        {
                            "name": "lake",
                            "credentials": [
                                {
                                    "accessKey": self.access_key,
                                    "secretKey": self.secret_key,
                                }
                            ],
                            "actions": ["Admin", "Read", "List", "Tagging", "Write"],
                        }
                    ]
                },
                indent=1,
            )
        )
        # Whatever happens to the test, the interpreter's exit stops it.
        self._finalizer = weakref.finalize(self, Server._cleanup, self.__dict__)

    # -- where it is ---------------------------------------------------------
    @property
    def endpoint(self) -> str:
        return f"{HOST}:{self.ports['s3']}"

    @property
    def endpoint_url(self) -> str:
        return f"http://{self.endpoint}"

    def env(self) -> dict[str, str]:
        """The AWS variables a client needs to reach this server."""
        return {
            "AWS_ENDPOINT_URL": self.endpoint_url,
            "AWS_ACCESS_KEY_ID": self.access_key,
            "AWS_SECRET_ACCESS_KEY": self.secret_key,
            "AWS_REGION": self.region,
            # The AWS SDKs would otherwise ask the cloud's instance metadata
            # address for a region or credentials, off this machine.
            "AWS_EC2_METADATA_DISABLED": "true",
        }

    def uri(self, bucket: str, key: str = "") -> str:
        """An s3:// URI of key (or of the prefix key, ending in /) that names
        this server, as Arrow's S3 file system takes it."""
        query = urllib.parse.urlencode(
            {
                "endpoint_override": self.endpoint,
                "scheme": "http",
                "region": self.region,
            },
            safe=":",
        )
        return f"s3://{bucket}/{urllib.parse.quote(key, safe='/')}?{query}"

    def client(self):
        """A boto3 S3 client of this server, with its credentials."""
        import boto3  # object_store/requirements.txt
        from botocore.config import Config

        return boto3.client(
            "s3",
            endpoint_url=self.endpoint_url,
            aws_access_key_id=self.access_key,
            aws_secret_access_key=self.secret_key,
            region_name=self.region,
            config=Config(
                s3={"addressing_style": "path"},
                connect_timeout=5,
                read_timeout=60,
                retries={"max_attempts": 3, "mode": "standard"},
            ),
        )

    # -- running it ----------------------------------------------------------
    @property
    def running(self) -> bool:
        return self._process is not None and self._process.poll() is None

    @property
    def pid(self) -> int | None:
        """The server's process, while it runs."""
        return self._process.pid if self.running else None

    def start(self) -> Server:
        """Starts the server and waits until it answers: on new free ports the
        first time, on the same ones after stop()."""
        if self.running:
            return self
        binary = seaweedfs.binary()
        if self.ports:
            self._launch(binary)
            return self
        # Another process may take a port between the choice and the bind.
        for attempt in range(3):
            self.ports = _free_ports()
            try:
                self._launch(binary)
                return self
            except ServerError:
                if attempt == 2 or "address already in use" not in self._log_text():
                    raise
        return self

    def stop(self) -> None:
        """Stops the server, keeping its ports and data for start()."""
        if self._process is None:
            return
        process, self._process = self._process, None
        _stop_process(process, self.ports)

    def close(self) -> None:
        """Stops the server and removes its folder."""
        self._finalizer()

    def __enter__(self) -> Server:
        try:
            return self.start()
        except BaseException:
            # A server that did not come up keeps its folder: its log says why.
            self.stop()
            raise

    def __exit__(self, *exc) -> None:
        self.close()

    @staticmethod
    def _cleanup(state: dict) -> None:
        process = state.get("_process")
        if process is not None:
            # One that ended by itself keeps its folder: its log says why.
            if process.poll() is not None:
                state["_failed"] = True
            state["_process"] = None
            _stop_process(process, state.get("ports", {}))
        if not state.get("_failed"):
            shutil.rmtree(state["folder"], ignore_errors=True)

    def _log_text(self) -> str:
        try:
            return self.log.read_text(errors="replace")
        except OSError:
            return ""

    def _command(self, binary: pathlib.Path) -> list[str]:
        p = self.ports
        return [
            str(binary),
            "server",
            f"-dir={self.data}",
            f"-ip={HOST}",
            f"-ip.bind={HOST}",
            f"-master.port={p['master']}",
            f"-master.port.grpc={p['master'] + GRPC_OFFSET}",
            # One master elects itself after this long, at a start and at a
            # restart. (-master.peers=none skips the election but makes the
            # filer wait 3 s more for peers.)
            "-master.electionTimeout=1s",
            # Never report to SeaweedFS's telemetry service off this machine.
            "-master.telemetry=false",
            # Small volumes, and room for many, so that each bucket (its own
            # collection) gets volumes of its own without filling the disk.
            "-master.volumeSizeLimitMB=128",
            "-volume.max=100",
            f"-volume.port={p['volume']}",
            f"-volume.port.grpc={p['volume'] + GRPC_OFFSET}",
            "-volume.preStopSeconds=0",
            "-filer",
            f"-filer.port={p['filer']}",
            f"-filer.port.grpc={p['filer'] + GRPC_OFFSET}",
            f"-filer.localSocket={self.folder / 'filer.sock'}",
            "-s3",
            f"-s3.port={p['s3']}",
            f"-s3.port.grpc={p['s3'] + GRPC_OFFSET}",
            f"-s3.localSocket={self.folder / 's3.sock'}",
            f"-s3.config={self._identities}",
            # The Iceberg and Lance catalogs beside S3 would take fixed ports.
            "-s3.port.iceberg=0",
            "-s3.port.lance=0",
        ]

    def _launch(self, binary: pathlib.Path) -> None:
        self._failed = True  # until it answers
        with self.log.open("ab") as log:
            self._process = subprocess.Popen(
                self._command(binary),
                cwd=self.folder,
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=subprocess.STDOUT,
                # Its own session: a Ctrl-C at the terminal reaches only us,
                # and we stop it in order. Its gRPC sockets go to TMPDIR.
                start_new_session=True,
                preexec_fn=_die_with_parent,
                env={**os.environ, "TMPDIR": str(self.folder)},
            )
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            status = self._process.poll()
            if status is not None:
                self._process = None
                lines = [line for line in self._log_text().splitlines() if line.strip()]
                last = lines[-1].strip() if lines else "no output"
                raise ServerError(
                    f"SeaweedFS exited with status {status} before it answered: "
                    f"{last} (log: {self.log})"
                )
            if self._ready():
                self._failed = False
                return
            time.sleep(0.1)
        process, self._process = self._process, None
        _stop_process(process, self.ports)
        raise ServerError(
            f"SeaweedFS did not answer on {self.endpoint} within "
            f"{START_TIMEOUT:.0f} s (log: {self.log})"
        )

    def _ready(self) -> bool:
        """The master leads with a volume server joined, the filer lists its
        root, and the S3 gateway refuses an unsigned request as its
        identities say."""
        base = f"http://{HOST}:"
        status = _answers(f"{base}{self.ports['master']}/dir/status", (200,))
        try:
            topology = json.loads(status or b"{}").get("Topology") or {}
        except ValueError:
            return False
        nodes = [
            node
            for center in topology.get("DataCenters") or []
            for rack in center.get("Racks") or []
            for node in rack.get("DataNodes") or []
        ]
        if not nodes:
            return False
        if _answers(f"{base}{self.ports['filer']}/", (200,)) is None:
            return False
        refused = _answers(f"{self.endpoint_url}/", (403,))
        return refused is not None and b"AccessDenied" in refused

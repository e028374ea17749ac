"""object_store.server.Server: a real SeaweedFS S3 server on loopback. It
serves what is uploaded, ranges included, to the right credentials only,
survives an outage with its data, and leaves no process, port or folder
behind, also when the body of the `with` raises."""

import contextlib
import os
import pathlib
import shutil
import socket
import stat
import subprocess

import boto3
import pyarrow.parquet as pq
import pytest
from botocore import UNSIGNED
from botocore.config import Config
from botocore.exceptions import ClientError, EndpointConnectionError

from object_store import seaweedfs
from object_store import server as server_module
from object_store.server import GRPC_OFFSET, Server, ServerError

DATA = bytes(range(256)) * 40  # 10,240 bytes, each offset telling its place


@pytest.fixture(scope="module")
def server():
    with Server() as running:
        running.client().create_bucket(Bucket="lake")
        yield running


def answers(port):
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def every_port(server):
    return [p + o for p in server.ports.values() for o in (0, GRPC_OFFSET)]


def test_serves_an_upload_and_ranges_of_it(server):
    client = server.client()
    client.put_object(Bucket="lake", Key="dir/data.bin", Body=DATA)
    assert client.get_object(Bucket="lake", Key="dir/data.bin")["Body"].read() == DATA
    for first, last in ((0, 0), (100, 299), (10_000, 10_239)):
        got = client.get_object(
            Bucket="lake", Key="dir/data.bin", Range=f"bytes={first}-{last}"
        )
        assert got["ContentRange"] == f"bytes {first}-{last}/{len(DATA)}"
        assert got["Body"].read() == DATA[first : last + 1]
    # The last bytes of an object, as a reader takes a Parquet footer.
    tail = client.get_object(Bucket="lake", Key="dir/data.bin", Range="bytes=-8")
    assert tail["Body"].read() == DATA[-8:]
    listed = client.list_objects_v2(Bucket="lake", Prefix="dir/")["Contents"]
    assert [(o["Key"], o["Size"]) for o in listed] == [("dir/data.bin", len(DATA))]


def listening(pid):
    """(address, port) of every socket the process listens on, IPv4 and 6."""
    fds = pathlib.Path(f"/proc/{pid}/fd")
    inodes = set()
    for fd in fds.iterdir():
        with contextlib.suppress(OSError):
            target = os.readlink(fd)
            if target.startswith("socket:["):
                inodes.add(target[len("socket:[") : -1])
    found = set()
    for table in ("tcp", "tcp6"):
        for line in pathlib.Path(f"/proc/net/{table}").read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                address, port = fields[1].split(":")
                found.add((address, int(port, 16)))
    return found


def test_listens_on_loopback_only_on_its_ports(server):
    ports = every_port(server)
    assert len(set(ports)) == 8
    # 127.0.0.1 as /proc/net/tcp writes it.
    assert listening(server.pid) == {("0100007F", port) for port in ports}


@pytest.mark.parametrize(
    "access_key, secret_key, code",
    [
        (Server.access_key, "not-the-secret", "SignatureDoesNotMatch"),
        ("not-a-key", Server.secret_key, "InvalidAccessKeyId"),
        (None, None, "AccessDenied"),
    ],
)
def test_refuses_wrong_credentials(server, access_key, secret_key, code):
    server.client().put_object(Bucket="lake", Key="secret.bin", Body=b"x")
    client = boto3.client(
        "s3",
        endpoint_url=server.endpoint_url,
        aws_access_key_id=access_key,
        aws_secret_access_key=secret_key,
        region_name=server.region,
        config=Config(signature_version=UNSIGNED) if access_key is None else None,
    )
    for call in (
        lambda: client.get_object(Bucket="lake", Key="secret.bin"),
        lambda: client.put_object(Bucket="lake", Key="intruder.bin", Body=b"y"),
    ):
        with pytest.raises(ClientError) as refused:
            call()
        assert refused.value.response["Error"]["Code"] == code
    keys = [
        o["Key"] for o in server.client().list_objects_v2(Bucket="lake")["Contents"]
    ]
    assert "intruder.bin" not in keys


def test_arrow_reads_through_its_uri_and_environment(server, tmp_path, monkeypatch):
    """What read-check is given: the s3:// URI with its endpoint, and the
    credentials in the environment, as Arrow's S3 file system takes them."""
    import pyarrow as pa

    local = tmp_path / "t.parquet"
    pq.write_table(pa.table({"x": list(range(100))}), local)
    server.client().put_object(
        Bucket="lake", Key="t/a b.parquet", Body=local.read_bytes()
    )
    for name, value in server.env().items():
        monkeypatch.setenv(name, value)
    assert pq.read_table(server.uri("lake", "t/a b.parquet")).column(
        "x"
    ).to_pylist() == (list(range(100)))


def test_an_outage_and_the_return_keep_ports_and_data(server):
    client = server.client()
    client.put_object(Bucket="lake", Key="kept.bin", Body=DATA)
    ports, folder = dict(server.ports), server.folder
    server.stop()
    assert server.pid is None
    assert not any(answers(port) for port in every_port(server))
    with pytest.raises(EndpointConnectionError):
        client.head_object(Bucket="lake", Key="kept.bin")
    server.start()
    assert (server.ports, server.folder) == (ports, folder)
    assert client.get_object(Bucket="lake", Key="kept.bin")["Body"].read() == DATA
    client.put_object(Bucket="lake", Key="after.bin", Body=b"after")
    assert client.get_object(Bucket="lake", Key="after.bin")["Body"].read() == b"after"


class Planned(Exception):
    pass


@pytest.mark.parametrize("body_raises", [False, True])
def test_nothing_is_left_after_the_context(body_raises):
    seen = {}

    def body():
        with Server() as running:
            running.client().create_bucket(Bucket="gone")
            seen.update(pid=running.pid, ports=every_port(running))
            seen["folder"] = running.folder
            if body_raises:
                raise Planned

    if body_raises:
        with pytest.raises(Planned):
            body()
    else:
        body()
    with pytest.raises(ProcessLookupError):
        os.kill(seen["pid"], 0)
    assert not seen["folder"].exists()
    for port in seen["ports"]:
        with socket.socket() as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            probe.bind(("127.0.0.1", port))  # raises if something still listens


@pytest.mark.parametrize(
    "script, said",
    [
        ("echo 'weed: cannot start here' >&2; exit 3", "exited with status 3"),
        ("exec sleep 600", "did not answer on 127.0.0.1:"),
    ],
    ids=["exits", "never answers"],
)
def test_a_server_that_does_not_come_up_says_so_in_one_line(
    tmp_path, monkeypatch, script, said
):
    stand_in = tmp_path / "weed"
    stand_in.write_text(f"#!/bin/sh\n{script}\n")
    stand_in.chmod(stand_in.stat().st_mode | stat.S_IXUSR)
    monkeypatch.setattr(seaweedfs, "binary", lambda: stand_in)
    monkeypatch.setattr(server_module, "START_TIMEOUT", 2.0)
    failed = Server()
    with pytest.raises(ServerError) as error:
        with failed:
            pass
    message = str(error.value)
    assert "\n" not in message and said in message
    assert f"(log: {failed.log})" in message
    assert failed.log.exists()  # kept, for a person to read
    assert failed.pid is None
    shutil.rmtree(failed.folder)


def test_the_build_is_made_once():
    """The binary is SeaweedFS at the pinned version; asked again, it is
    returned as it is, not built again."""
    path = seaweedfs.binary()
    modified = path.stat().st_mtime_ns
    assert seaweedfs.binary() == path and path.stat().st_mtime_ns == modified
    version = subprocess.run(
        [path, "version"], capture_output=True, text=True, check=True, timeout=30
    ).stdout
    assert "version" in version and seaweedfs.STAMP.read_text().strip() == (
        f"{seaweedfs.MODULE}@{seaweedfs.VERSION}"
    )

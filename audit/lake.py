"""The lake as the AWS SDK sees it: the LAKE argument, the objects under it
(uri, etag, size), an inventory of keys, and the HEAD and GET a task makes.

boto3 takes its endpoint, credentials and region from the SDK's own
environment (AWS_ENDPOINT_URL, AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,
AWS_REGION); nothing here names a store."""

import dataclasses
import os
import pathlib
import re
import urllib.parse

# The variables the SDK and read-check both read, passed on to the tasks so
# that an executor on another machine sees the driver's store.
AWS_VARIABLES = (
    "AWS_ENDPOINT_URL",
    "AWS_ENDPOINT_URL_S3",
    "AWS_ACCESS_KEY_ID",
    "AWS_SECRET_ACCESS_KEY",
    "AWS_SESSION_TOKEN",
    "AWS_REGION",
    "AWS_DEFAULT_REGION",
    "AWS_PROFILE",
)


@dataclasses.dataclass(frozen=True)
class Lake:
    bucket: str
    prefix: str

    def uri(self, key):
        return f"s3://{self.bucket}/{key}"


@dataclasses.dataclass(frozen=True)
class Object:
    """One object to audit; etag and size are None for a key of the
    inventory that the listing does not hold."""

    uri: str
    etag: str | None
    size: int | None


def parse(text):
    """s3://bucket[/prefix]: the lake, or ValueError with the reason."""
    match = re.fullmatch(r"s3://([^/?#]+)(?:/([^?#]*))?", text)
    if not match:
        raise ValueError(
            f"{text}: the lake must be s3://BUCKET/ or s3://BUCKET/PREFIX/"
        )
    return Lake(match.group(1), match.group(2) or "")


def split(uri):
    """(bucket, key) of an s3:// URI."""
    bucket, _, key = uri.removeprefix("s3://").partition("/")
    return bucket, key


def endpoint(env):
    """The endpoint the SDK's environment names for S3, if any: the
    S3-specific variable first, as the AWS SDKs take them."""
    return env.get("AWS_ENDPOINT_URL_S3") or env.get("AWS_ENDPOINT_URL")


def for_read_check(uri, env):
    """The URI read-check is handed for an object: where the SDK's
    environment names an endpoint, the URI names it too, since libarrow
    before 15 reads no endpoint variable (an s3:// URI without
    endpoint_override goes to AWS there) and 15 only AWS_ENDPOINT_URL."""
    named = endpoint(env)
    if not named or "?" in uri:
        return uri
    parts = urllib.parse.urlsplit(named)
    query = {"endpoint_override": parts.netloc, "scheme": parts.scheme or "https"}
    region = env.get("AWS_REGION") or env.get("AWS_DEFAULT_REGION")
    if region:
        query["region"] = region
    return f"{uri}?{urllib.parse.urlencode(query, safe=':')}"


def environment():
    return {name: os.environ[name] for name in AWS_VARIABLES if name in os.environ}


def client(env=None):
    """An S3 client from the SDK's environment (or `env`, a task's copy of
    the driver's): few retries and short timeouts, so that an outage ends
    in a transient error the next run retries, not in minutes of waiting."""
    import boto3  # pylint: disable=import-outside-toplevel
    from botocore.config import Config  # pylint: disable=import-outside-toplevel

    env = environment() if env is None else env
    session = boto3.session.Session(
        aws_access_key_id=env.get("AWS_ACCESS_KEY_ID"),
        aws_secret_access_key=env.get("AWS_SECRET_ACCESS_KEY"),
        aws_session_token=env.get("AWS_SESSION_TOKEN"),
        region_name=env.get("AWS_REGION") or env.get("AWS_DEFAULT_REGION"),
    )
    return session.client(
        "s3",
        endpoint_url=endpoint(env),
        config=Config(
            retries={"max_attempts": 2, "mode": "standard"},
            connect_timeout=5,
            read_timeout=30,
        ),
    )


def listing(s3, lake):
    """Every object under the lake's prefix in key order, leaving out names
    whose last component starts with "_" or "." (as read-check, Spark and
    Arrow's datasets do)."""
    objects = []
    pages = s3.get_paginator("list_objects_v2").paginate(
        Bucket=lake.bucket, Prefix=lake.prefix
    )
    for page in pages:
        for entry in page.get("Contents", []):
            key = entry["Key"]
            name = key.rsplit("/", 1)[-1]
            if key.endswith("/") or name.startswith(("_", ".")):
                continue
            objects.append(
                Object(lake.uri(key), entry["ETag"].strip('"'), entry["Size"])
            )
    return objects


def inventory_keys(path, lake):
    """The URIs an inventory file names: one key of the lake's bucket or one
    s3:// URI a line; blank lines and lines starting with "#" skipped."""
    uris = []
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), start=1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        uri = line if line.startswith("s3://") else lake.uri(line.lstrip("/"))
        if split(uri)[0] != lake.bucket:
            raise ValueError(f"{path}:{number}: {line} is not in {lake.bucket}")
        uris.append(uri)
    return list(dict.fromkeys(uris))


def from_inventory(uris, listed):
    """The inventory's keys with the listing's etag and size; a key the
    listing does not hold keeps None for both (it becomes "missing")."""
    by_uri = {o.uri: o for o in listed}
    return [by_uri.get(uri, Object(uri, None, None)) for uri in uris]


def not_found(error):
    """Whether a boto3 error is the store's 404: no such key."""
    response = getattr(error, "response", None) or {}
    code = str(response.get("Error", {}).get("Code", ""))
    status = response.get("ResponseMetadata", {}).get("HTTPStatusCode")
    return status == 404 or code in ("404", "NoSuchKey", "NotFound")


def head(s3, uri):
    """One of "present", "missing" (the store says 404) or "unreachable"."""
    bucket, key = split(uri)
    try:
        s3.head_object(Bucket=bucket, Key=key)
    except Exception as error:  # noqa: BLE001 (connection errors of every kind)
        return "missing" if not_found(error) else "unreachable"
    return "present"


def unreachable(s3, bucket):
    """None when the store answers a HEAD of the bucket (whatever its
    answer but a 5xx); else the error, as text."""
    from botocore.exceptions import ClientError  # pylint: disable=import-outside-toplevel

    try:
        s3.head_bucket(Bucket=bucket)
    except ClientError as error:
        status = error.response.get("ResponseMetadata", {}).get("HTTPStatusCode") or 0
        return f"HTTP {status}" if status >= 500 else None
    except Exception as error:  # noqa: BLE001 (connection errors of every kind)
        return str(error) or type(error).__name__
    return None

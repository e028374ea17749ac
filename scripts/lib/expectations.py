"""Which recorded outcomes a release is held to, for the scripts that judge
a run by an expected file (capabilities/check_outcomes.py,
interop/run_interop.py, hostile/run_hostile.py) and for the commands and
the report that say so.

Outcomes are recorded by release. A release that was never recorded is
held to the newest release recorded before it: a fault, refusal or outcome
still present there is expected of it too, until a release is recorded
without it. So on the day a new release comes out, only what differs from
the newest recorded release fails, and each carried outcome says since when
it is known and that the new release has no record yet.

    expectations.py note LIBPARQUET_TXT   the one-line note for a release
                                          newer than any recorded (or nothing)
    expectations.py pinned                the release requirements.txt pins
    expectations.py previous              the newest release recorded before
                                          the pinned one: the one a new pin
                                          is compared with
"""

import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The expected files, each with the releases it records.
INTEROP = ROOT / "interop" / "expected.json"
HOSTILE = ROOT / "hostile" / "expected.json"
FAULTS = ROOT / "capabilities" / "expected_faults.json"
SANITIZED = " sanitized"


def release_tuple(release):
    """26.0.1 as (26, 0, 1); a suffix such as -SNAPSHOT is left out."""
    return tuple(int(re.match(r"\d*", part).group() or 0)
                 for part in release.split("."))


def newest(releases):
    """The newest of some releases, or None."""
    return max(releases, key=release_tuple, default=None)


def basis(recorded, release):
    """The recorded release whose outcomes `release` is held to: itself
    when recorded, else the newest recorded before it; None when it is
    older than every recorded release."""
    if release in recorded:
        return release
    return newest(r for r in recorded
                  if release_tuple(r) < release_tuple(release))


def known_since(by_release, basis_release, same):
    """The oldest release of the unbroken run of recorded releases, ending
    at `basis_release`, for which `same(outcomes of that release)` holds."""
    since = basis_release
    for release in sorted(by_release, key=release_tuple, reverse=True):
        if release_tuple(release) >= release_tuple(basis_release):
            continue
        if not same(by_release[release]):
            break
        since = release
    return since


def carried(since, release):
    """How a carried outcome is named."""
    return f"known since {since}, not yet recorded for {release}"


def newer_note(release, newest_recorded):
    """The one line that says a release is newer than any recorded, or
    None."""
    if newest_recorded is None or \
            release_tuple(release) <= release_tuple(newest_recorded):
        return None
    return (f"libparquet {release} is newer than any release recorded here "
            f"(the newest is {newest_recorded}): its outcomes are held to "
            f"{newest_recorded}'s, and only what differs from them fails")


# --- The releases each expected file records ---------------------------

def interop_releases(expected):
    return set(expected.get("releases", {}))


def hostile_releases(expected):
    return {key for key in expected if not key.endswith(SANITIZED)}


def faults_newest(expected):
    """The newest release expected_faults.json was recorded for: a fault
    whose last release is this one is still present."""
    return expected["newest_recorded"]


def newest_recorded():
    """The newest release all three expected files record, or None when
    one of them cannot be read."""
    try:
        releases = [
            newest(interop_releases(json.loads(INTEROP.read_text()))),
            newest(hostile_releases(json.loads(HOSTILE.read_text()))),
            faults_newest(json.loads(FAULTS.read_text())),
        ]
    except (OSError, ValueError, KeyError):
        return None
    return min(releases, key=release_tuple)


def library_release(libparquet_txt):
    """The release of a build's libparquet.txt (version=26.0.1), or None."""
    try:
        for line in pathlib.Path(libparquet_txt).read_text().splitlines():
            if line.startswith("version="):
                return line[len("version="):]
    except OSError:
        pass
    return None


def pinned():
    """The release requirements.txt pins."""
    for line in (ROOT / "requirements.txt").read_text().splitlines():
        if line.startswith("pyarrow=="):
            return line[len("pyarrow=="):].strip()
    raise SystemExit("expectations.py: requirements.txt pins no pyarrow")


def previous():
    """The newest release that every expected file records before the
    pinned one."""
    release = pinned()
    recorded = (interop_releases(json.loads(INTEROP.read_text())) &
                hostile_releases(json.loads(HOSTILE.read_text())))
    return newest(r for r in recorded
                  if release_tuple(r) < release_tuple(release))


USAGE = "usage: expectations.py note LIBPARQUET_TXT | pinned | previous"


def main(argv):
    if argv[1:2] == ["note"] and len(argv) == 3:
        release = library_release(argv[2])
        note = release and newer_note(release, newest_recorded())
        if note:
            print(f"note: {note}")
        return 0
    if argv[1:] == ["pinned"]:
        print(pinned())
        return 0
    if argv[1:] == ["previous"]:
        print(previous())
        return 0
    print(USAGE, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

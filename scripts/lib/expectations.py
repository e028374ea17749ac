"""Which recorded outcomes a release is held to, for the scripts that judge
a run by an expected file (capabilities/check_outcomes.py,
interop/run_interop.py, hostile/run_hostile.py, verify/run_verify.py,
downstream/run_readers.py and the independent readers' tests) and for the
commands and the report that say so. Each check asks `judge` about each of
its outcomes; the rules are here once:

- A recorded release is held to exactly its own record.
- A release never recorded that lies between two recorded ones (26.0.0,
  between 25.0.1 and 26.0.1) accepts an outcome that either neighbour
  records: what the older one has may still be there, what the newer one
  has may have come already. Where the two differ, the outcome says which
  it is ("as recorded for 26.0.1"); one neither records fails, naming both.
- A release newer than any recorded is held to the newest recorded: a
  fault, refusal or outcome still present there is expected of it too (and
  says since when it is known and that the new release has no record yet).
  An expected fault that no longer happens is a fix, reported in one note
  line ("fixed in 28.0.0; recorded up to 27.0.0"), not a failure; a new
  failure (an outcome worse than recorded, or different and not a fix)
  still fails.
- A release older than every recorded one is held to what a release with
  no record of its own has: no known fault.

What counts as a fix is each check's, and conservative: only an outcome
that is plainly the good one where the record had a fault.

- capability check: a known failure whose case now round-trips (not one
  that is now not offered or not built);
- interop: a recorded refusal or wrong value whose file now round-trips;
- hostile classes: a recorded crash, hang or read over the memory ceiling
  that is now refused (a read that is now refused, or a crash that is now
  over the ceiling, is a change, and fails);
- verify: a recorded lie no longer found, where the same check was made
  on the file and nothing new was found (a lie gone because the release no
  longer makes the check fails);
- downstream readers: a recorded refusal, crash or different read of a
  file that the reader now reads identically;
- the independent readers' tests: an expected failure that hangs on the
  release and now passes.

    expectations.py note LIBPARQUET_TXT   the one-line note for a release
                                          newer than any recorded, or not
                                          recorded between two (or nothing)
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
    return tuple(
        int(re.match(r"\d*", part).group() or 0) for part in release.split(".")
    )


def newest(releases):
    """The newest of some releases, or None."""
    return max(releases, key=release_tuple, default=None)


def basis(recorded, release):
    """The recorded release whose outcomes `release` is held to: itself
    when recorded, else the newest recorded before it; None when it is
    older than every recorded release."""
    if release in recorded:
        return release
    return newest(r for r in recorded if release_tuple(r) < release_tuple(release))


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
    if newest_recorded is None or release_tuple(release) <= release_tuple(
        newest_recorded
    ):
        return None
    return (
        f"libparquet {release} is newer than any release recorded here "
        f"(the newest is {newest_recorded}): its outcomes are held to "
        f"{newest_recorded}'s, a fault gone is noted as fixed, and only "
        f"a new failure fails"
    )


def between_note(release, recorded):
    """The one line that says a release is not recorded but lies between
    two recorded ones, or None."""
    around = neighbours(recorded, release)
    if len(around) != 2:
        return None
    return (
        f"libparquet {release} is not recorded here: it lies between "
        f"{around[0]} and {around[1]}, and an outcome either records is "
        f"accepted"
    )


def release_line(recorded, release):
    """The one line for a release newer than any of `recorded`, or not
    among them and between two; or None."""
    return newer_note(release, newest(recorded)) or between_note(release, recorded)


def neighbours(recorded, release):
    """The recorded releases `release` is judged by: itself when recorded;
    the newest before and the oldest after when it lies between two; the
    newest when it is newer than every one; none when older than every
    one."""
    if release in recorded:
        return (release,)
    version = release_tuple(release)
    before = newest(r for r in recorded if release_tuple(r) < version)
    if before is None:
        return ()
    after = min(
        (r for r in recorded if release_tuple(r) > version),
        key=release_tuple,
        default=None,
    )
    return (before,) if after is None else (before, after)


def fixed_note(release, newest_recorded, recorded):
    """How a fault gone in a release newer than any recorded is named."""
    return f"fixed in {release}; recorded up to {newest_recorded} ({recorded})"


class Verdict:
    """How one outcome stands against the record: `ok`; `basis`, the
    recorded release whose outcome it has (None: none, or no release
    recorded); and `note` (for one that passes, how it was accepted when
    that is worth a line: "as recorded for 26.0.1", "fixed in 28.0.0;
    recorded up to 27.0.0 (crash)") or `expected` (for one that fails,
    what the record gives: "crash, as recorded for 25.0.1, or refused, as
    recorded for 26.0.1")."""

    def __init__(self, ok, note=None, expected=None, basis=None):
        self.ok, self.note, self.expected = ok, note, expected
        self.basis = basis

    def __repr__(self):
        return f"Verdict({self.ok!r}, {self.note!r}, {self.expected!r}, {self.basis!r})"


def judge(recorded, release, found, wanted, matches, fixed=None, show=str):
    """Judges `found`, an outcome of `release`, by the releases recorded
    (the rules of this module's docstring).

    wanted(r): what recorded release r gives (called with None for a
    release older than every recorded one: what a release without a
    record has); matches(found, want): whether found is that; fixed(found,
    want): whether found is the check's fix of that fault; show(want): the
    recorded outcome as a message names it."""
    around = neighbours(recorded, release) or (None,)
    wants = [(r, wanted(r)) for r in around]
    matched = [r for r, want in wants if matches(found, want)]
    if matched:
        differ = len(wants) == 2 and len(matched) == 1
        return Verdict(
            True, f"as recorded for {matched[0]}" if differ else None, basis=matched[0]
        )
    last, want = wants[-1]
    newer = last not in (None, release) and release_tuple(release) > release_tuple(last)
    if newer and fixed is not None and fixed(found, want):
        return Verdict(True, fixed_note(release, last, show(want)))
    shown = [(show(want), r) for r, want in wants]
    if len(shown) == 2 and shown[0][0] == shown[1][0]:
        return Verdict(
            False,
            expected=f"{shown[0][0]}, as recorded for {around[0]} and {around[1]}",
        )
    return Verdict(
        False,
        expected=", or ".join(
            text + (f", as recorded for {r}" if r not in (None, release) else "")
            for text, r in shown
        ),
    )


# --- The releases each expected file records ---------------------------


def interop_releases(expected):
    return set(expected.get("releases", {}))


def hostile_releases(expected):
    return {key for key in expected if not key.endswith(SANITIZED)}


def faults_releases(expected):
    """The releases expected_faults.json was recorded for: a fault is
    present in those from its first to its last release."""
    return set(expected["recorded"])


def faults_newest(expected):
    """The newest release expected_faults.json was recorded for: a fault
    whose last release is this one is still present."""
    return newest(faults_releases(expected))


def recorded_files():
    """The releases the capability check's, interop's and hostile's
    expected files each record, or None when one cannot be read."""
    try:
        return [
            interop_releases(json.loads(INTEROP.read_text())),
            hostile_releases(json.loads(HOSTILE.read_text())),
            faults_releases(json.loads(FAULTS.read_text())),
        ]
    except (OSError, ValueError, KeyError):
        return None


def newest_recorded():
    """The newest release all three expected files record, or None when
    one of them cannot be read."""
    files = recorded_files()
    return files and min((newest(f) for f in files), key=release_tuple)


def release_note(release):
    """The note for a release newer than any recorded, or one recorded in
    none of the expected files that lies between two they all record; or
    None."""
    files = recorded_files()
    if files is None:
        return None
    newer = newer_note(release, newest_recorded())
    if newer or any(release in f for f in files):
        return newer
    return between_note(release, set.intersection(*files))


def library_release(libparquet_txt):
    """The release of a build's libparquet.txt (version=26.0.1), or None."""
    try:
        for line in pathlib.Path(libparquet_txt).read_text().splitlines():
            if line.startswith("version="):
                return line[len("version=") :]
    except OSError:
        pass
    return None


def pinned():
    """The release requirements.txt pins."""
    for line in (ROOT / "requirements.txt").read_text().splitlines():
        if line.startswith("pyarrow=="):
            return line[len("pyarrow==") :].strip()
    raise SystemExit("expectations.py: requirements.txt pins no pyarrow")


def previous():
    """The newest release that every expected file records before the
    pinned one."""
    release = pinned()
    recorded = interop_releases(json.loads(INTEROP.read_text())) & hostile_releases(
        json.loads(HOSTILE.read_text())
    )
    return newest(r for r in recorded if release_tuple(r) < release_tuple(release))


USAGE = "usage: expectations.py note LIBPARQUET_TXT | pinned | previous"


def main(argv):
    if argv[1:2] == ["note"] and len(argv) == 3:
        release = library_release(argv[2])
        note = release and release_note(release)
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

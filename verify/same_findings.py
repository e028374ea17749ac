#!/usr/bin/python3
"""Whether two runs of verify/run_verify.py found the same: the same files,
each with the same outcome, message, values read (the columns' digests),
checks made and findings, and the same bloom filters' rates. What a run
costs (seconds, peak memory) may differ.

    python3 -m verify.same_findings A/verify.json B/verify.json

The same release built for two architectures must agree on every file;
prints one line, and exits 1 at the first file where they do not.
"""

import json
import pathlib
import sys

COMPARED = (
    "outcome",
    "message",
    "values",
    "rows",
    "row_groups",
    "columns",
    "checks",
    "checks_made",
    "bloom_filters",
    "findings",
)


def files(path):
    data = json.loads(pathlib.Path(path).read_text())
    return data, {
        (f["set"], f["file"]): {k: f.get(k) for k in COMPARED} for f in data["files"]
    }


def difference(a, b):
    """The first file on which the two runs disagree, as a line, or None."""
    for key in sorted(a.keys() | b.keys()):
        name = "/".join(key)
        if key not in a or key not in b:
            return f"{name} verified by one run only"
        for field in COMPARED:
            if a[key][field] != b[key][field]:
                return (
                    f"{name}: {field} differs: {json.dumps(a[key][field])[:200]} "
                    f"against {json.dumps(b[key][field])[:200]}"
                )
    return None


def main(argv):
    if len(argv) != 3:
        print("usage: same_findings.py A/verify.json B/verify.json", file=sys.stderr)
        return 2
    try:
        (run_a, a), (run_b, b) = files(argv[1]), files(argv[2])
    except (OSError, ValueError, KeyError) as error:
        print(f"same_findings.py: {error}", file=sys.stderr)
        return 2
    release_a, release_b = run_a.get("release"), run_b.get("release")
    if release_a != release_b:
        print(f"different findings: libparquet {release_a} against {release_b}")
        return 1
    different = difference(a, b)
    if different:
        print(f"different findings: {different}")
        return 1
    print(
        f"same findings: {len(a)} files verified by libparquet {release_a}, "
        "each with the same outcome and findings"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""The manifest.json every Python writer of the corpus writes beside its
files (interop/README.md gives its fields)."""

import json
import os


def write_manifest(out, writer, writer_version, api, entries):
    manifest = {
        "writer": writer,
        "writer_version": writer_version,
        "api": api,
        "reproducible": True,
        "files": entries,
    }
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")

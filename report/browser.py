"""Debian's headless Chromium, for the report's page: the DOM as the
browser built it (after its scripts ran) and a screenshot."""

import os
import pathlib
import re
import subprocess
import tempfile

CHROMIUM = "/usr/bin/chromium"
# A page of local files loads in well under this; more is a hang.
SECONDS = 120


def chromium():
    return os.access(CHROMIUM, os.X_OK)


def _run(page, *arguments, width=1280, height=2400):
    with tempfile.TemporaryDirectory(prefix="report-chromium-") as profile:
        command = [
            CHROMIUM,
            "--headless",
            "--disable-gpu",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-extensions",
            "--hide-scrollbars",
            f"--user-data-dir={profile}",
            f"--window-size={width},{height}",
            *arguments,
            pathlib.Path(page).resolve().as_uri(),
        ]
        # Chromium's sandbox refuses to start as root.
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        try:
            completed = subprocess.run(
                command,
                capture_output=True,
                text=True,
                timeout=SECONDS,
                check=False,
                stdin=subprocess.DEVNULL,
            )
        except subprocess.TimeoutExpired as error:
            raise RuntimeError(f"chromium gave no page after {SECONDS} s") from error
    if completed.returncode != 0:
        said = " ".join(completed.stderr.split())[-300:]
        raise RuntimeError(f"chromium exited {completed.returncode}: {said}")
    return completed.stdout


def dump_dom(page):
    """The page's DOM, serialized, once it has loaded."""
    return _run(page, "--dump-dom", "--virtual-time-budget=5000")


def page_height(page, width=1280):
    """How tall the page lays out at that width, in CSS pixels: asked of a
    copy with a script that writes it into the DOM."""
    page = pathlib.Path(page).resolve()
    with tempfile.TemporaryDirectory(prefix="report-height-") as work:
        probe = pathlib.Path(work) / page.name
        probe.write_text(
            page.read_text().replace(
                "</body>",
                "<script>document.body.dataset.height = "
                "document.documentElement.scrollHeight;</script></body>",
            )
        )
        # Images are data URLs: the copy needs nothing beside the page.
        dom = _run(probe, "--dump-dom", width=width, height=800)
    found = re.search(r'data-height="(\d+)"', dom)
    return int(found.group(1)) if found else None


def screenshot(page, path, width=1280, height=None):
    """A screenshot of the page; by default the whole of it, up to 20000
    pixels."""
    if height is None:
        height = min(page_height(page, width) or 2400, 20000)
    path = pathlib.Path(path).resolve()
    path.parent.mkdir(parents=True, exist_ok=True)
    _run(page, f"--screenshot={path}", width=width, height=height)
    if not path.exists():
        raise RuntimeError(f"chromium wrote no {path}")
    return path

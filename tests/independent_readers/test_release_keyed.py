"""A reader's disagreement that hangs on the library's release is a strict
expected failure up to the newest release recorded, between two recorded
releases too, and not beyond it, where one that passes is noted as a fix."""

import pytest

from tests.independent_readers import conftest


def release_after(release):
    major, *rest = release.split(".")
    return ".".join([str(int(major) + 1), *rest])


@pytest.mark.parametrize(
    "which, strict",
    [("newest", True), ("between", True), ("older", True), ("newer", False)],
)
def test_strict_up_to_the_newest_recorded(monkeypatch, which, strict):
    newest = conftest.expectations.newest_recorded()
    release = {
        "newest": newest,
        "between": "26.0.0",
        "older": "0.1.0",
        "newer": release_after(newest),
    }[which]
    monkeypatch.setattr(conftest, "capability_release", lambda: release)
    mark = conftest.release_keyed_xfail("DuckDB reads otherwise")
    assert (mark.kwargs["strict"], mark.kwargs["reason"]) == (
        strict,
        "DuckDB reads otherwise",
    )

"""Fixtures of the Python package's suites. ctest sets the environment (CMakeLists.txt here):
PYTHONPATH to the build tree's package, KVORNXML_EXE, KVORN_TEST_SERVER, KVORN_SOURCE_DIR and
a KVORN_REGISTRY file of the suite's own."""

import os
import pathlib
import subprocess

import pytest

import kvornxml


def _env_path(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip("%s is not set (run the suites through ctest)" % name)
    return pathlib.Path(value)


@pytest.fixture
def tool():
    """Runs the kvornxml tool; returns its standard output."""
    exe = _env_path("KVORNXML_EXE")

    def run(*args, env=None):
        done = subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True,
                              env=env, timeout=60)
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run


@pytest.fixture
def source_dir():
    return _env_path("KVORN_SOURCE_DIR")


@pytest.fixture
def registry(tmp_path, monkeypatch):
    """A registry file of the test's own, used by every creation by ProgID in this process."""
    path = tmp_path / "registry"
    monkeypatch.setenv("KVORN_REGISTRY", str(path))
    return path


@pytest.fixture(params=["early", "late"])
def binding(request):
    """A factory of new message objects, early bound (KvornXml) or late bound (Dispatch)."""
    if request.param == "early":
        return kvornxml.KvornXml
    return lambda: kvornxml.Dispatch("util_KvornXML.KvornXml")

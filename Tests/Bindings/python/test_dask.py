"""The Dask example (Examples/dask): on a generated folder of a few hundred messages, the totals
of a LocalCluster of 2 worker processes must equal those of a single process, and both those of
an independent reading of the files with xml.etree."""

import decimal
import importlib.util
import json
import os
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest


def run(script, *args, timeout):
    env = os.environ.copy()
    # Under the sanitizer build the other suites check the binding for leaks; the cluster's
    # processes load libraries of other packages (ssl, ...) that keep memory until they exit.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"].replace("detect_leaks=1", "detect_leaks=0")
    done = subprocess.run([sys.executable, str(script), *map(str, args)], capture_output=True,
                          text=True, timeout=timeout, env=env)
    assert done.returncode == 0, done.stderr
    return done.stdout


def by_etree(folder):
    totals = {}
    for path in sorted(pathlib.Path(folder).glob("*.xml")):
        for order in ET.parse(path).getroot().findall("Line"):
            items = order.findall("Items/Line")
            t = totals.setdefault(order.findtext("Status"),
                                  {"orders": 0, "items": 0, "quantity": 0, "amount_cents": 0})
            t["orders"] += 1
            t["items"] += len(items)
            for i in items:
                qty = int(i.findtext("Qty"))
                t["quantity"] += qty
                t["amount_cents"] += qty * int(decimal.Decimal(i.findtext("Price")) * 100)
    return totals


def test_the_dask_example_on_two_worker_processes(source_dir, tmp_path):
    # Looked for, not imported: the example's own processes import them.
    for package in ("dask", "distributed"):
        if importlib.util.find_spec(package) is None:
            pytest.skip("%s is not installed (Debian: python3-dask python3-distributed)" % package)
    example = source_dir / "Examples" / "dask"
    folder = tmp_path / "orders"
    run(example / "make_orders.py", folder, 300, 7, timeout=60)
    assert len(list(folder.glob("*.xml"))) == 300

    expected = by_etree(folder)
    assert sum(t["orders"] for t in expected.values()) > 300  # one to five orders a message
    single = json.loads(run(example / "orders_by_status.py", folder, "--single", timeout=60))
    assert single == expected
    cluster = json.loads(run(example / "orders_by_status.py", folder, "--workers", 2,
                             timeout=240))
    assert cluster == single

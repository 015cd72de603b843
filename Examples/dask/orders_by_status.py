"""Orders, items, quantities and amounts per order status over a folder of message files, read
through the kvornxml binding and aggregated with Dask.

    python3 orders_by_status.py FOLDER                  # a LocalCluster of 2 worker processes
    python3 orders_by_status.py FOLDER --workers 4      # ... of 4
    python3 orders_by_status.py FOLDER --scheduler tcp://host:8786   # any running Dask cluster
    python3 orders_by_status.py FOLDER --single         # no Dask: one process, for comparison

The folder's *.xml files become a Dask bag; every message's records (orders, with their items as
a nested record set) become one row per order through kvornxml.records(); the rows are folded by
status. The totals are printed as JSON; --time adds the seconds taken to standard error. The
workers import kvornxml themselves: on a cluster of other machines it has to be installed there
(or on the PYTHONPATH the workers get).
"""

import argparse
import decimal
import json
import pathlib
import sys
import time

FIELDS = ("orders", "items", "quantity", "amount_cents")


def rows_of(path):
    """One row per order of the message file: its status and the totals of its items."""
    import kvornxml

    m = kvornxml.KvornXml()
    m.Load(str(path))
    rows = []
    for order in m.records():
        items = order.get("Items") or []  # an order without items has an empty Items field
        quantity = sum(int(i["Qty"]) for i in items)
        cents = sum(int(i["Qty"]) * int(decimal.Decimal(i["Price"]) * 100) for i in items)
        rows.append({"status": order["Status"], "orders": 1, "items": len(items),
                     "quantity": quantity, "amount_cents": cents})
    return rows


def zero():
    return dict.fromkeys(FIELDS, 0)


def add(total, row):
    return {k: total[k] + row[k] for k in FIELDS}


def single_process(paths):
    totals = {}
    for path in paths:
        for row in rows_of(path):
            totals[row["status"]] = add(totals.get(row["status"], zero()), row)
    return totals


def with_dask(paths, client):
    import dask.bag as db

    bag = db.from_sequence(paths, npartitions=max(1, min(len(paths), 8 * len(
        client.scheduler_info()["workers"]))))
    folded = bag.map(rows_of).flatten().foldby(
        "status", binop=add, initial=zero(), combine=add, combine_initial=zero())
    return dict(folded.compute())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=pathlib.Path)
    how = parser.add_mutually_exclusive_group()
    how.add_argument("--workers", type=int, default=2, help="worker processes of a LocalCluster")
    how.add_argument("--scheduler", help="the address of a running Dask scheduler")
    how.add_argument("--single", action="store_true", help="one process, without Dask")
    parser.add_argument("--time", action="store_true", help="the seconds taken, on stderr")
    args = parser.parse_args(argv)

    paths = [str(p) for p in sorted(args.folder.glob("*.xml"))]
    started = time.perf_counter()
    if args.single:
        totals = single_process(paths)
        computed = time.perf_counter()
    else:
        import logging

        from distributed import Client, LocalCluster

        if args.scheduler:
            client = Client(args.scheduler)
            cluster = None
        else:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                   dashboard_address=None, silence_logs=logging.ERROR)
            client = Client(cluster)
        try:
            ready = time.perf_counter()
            totals = with_dask(paths, client)
            computed = time.perf_counter()
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
        if args.time:
            print("cluster start %.2f s" % (ready - started), file=sys.stderr)
            started = ready
    json.dump(dict(sorted(totals.items())), sys.stdout, indent=1)
    print()
    if args.time:
        print("%d files, %.2f s" % (len(paths), computed - started), file=sys.stderr)


if __name__ == "__main__":
    main()

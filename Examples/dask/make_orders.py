"""Writes a folder of order messages for orders_by_status.py.

    python3 make_orders.py FOLDER [COUNT] [SEED] [ORDERS]

Each file is one message: a header and one to ORDERS (default 5) orders (records) with an
OrderId, a Status and their items as a nested record set (Sku, Qty, Price). The same arguments
always give the same files.
"""

import pathlib
import random
import sys

STATUSES = ["open", "shipped", "cancelled", "returned"]


def message(rng, number, most):
    orders = []
    for k in range(rng.randint(1, most)):
        items = "".join(
            "<Line><Sku>S-%03d</Sku><Qty>%d</Qty><Price>%d.%02d</Price></Line>"
            % (rng.randint(1, 200), rng.randint(1, 20), rng.randint(0, 99), rng.randint(0, 99))
            for _ in range(rng.randint(0, 4)))
        orders.append("<Line><OrderId>%d-%d</OrderId><Status>%s</Status><Items>%s</Items></Line>"
                      % (number, k, rng.choice(STATUSES), items))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<KvornMSG><Header><Date>2026-12-%02d</Date>'
            "<Customer>Customer %d</Customer></Header>%s</KvornMSG>\n"
            % (number % 28 + 1, number % 17, "".join(orders)))


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    folder = pathlib.Path(argv[1])
    count = int(argv[2]) if len(argv) > 2 else 300
    rng = random.Random(int(argv[3]) if len(argv) > 3 else 2026)
    most = int(argv[4]) if len(argv) > 4 else 5
    folder.mkdir(parents=True, exist_ok=True)
    for n in range(count):
        (folder / ("order-%05d.xml" % n)).write_text(message(rng, n, most), encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""Turns the JSON output of bench_peers into the comparison table and chart.

Each JSON file says in its context whether its runs were warm or cold ("mode") and how each
library took and gave its bytes ("route <library>"). Writes <results>/peers.md (the table of warm
and cold medians, and the same grid from each cell's fastest run) and <results>/peers.svg (each
library's warm median relative to the fastest peer, per workload, on a log scale), and replaces
the table in the README between the markers <!-- peers-table:begin --> and
<!-- peers-table:end -->.
"""
import argparse
import json
import math
import re
import sys

LIBS = ["kvornxml", "pugixml", "libxml2", "tinyxml2"]
PEERS = LIBS[1:]
MODES = ["warm", "cold"]
# (row label, unit, workload, value, target); value(sample) gives the row's number of one cell.
ROWS = [
    ("W1 build + serialize to UTF-8", "ms", "W1_build", "ms", 1.0),
    ("W2 parse UTF-8 + browse", "ms", "W2_parse_browse", "ms", 1.2),
    ("W3 small messages, bytes on the wire", "ms", "W3_small", "ms", 1.0),
    ("W4 pretty to UTF-8", "ms", "W4_pretty", "ms", 1.3),
    ("W4 pretty per output byte", "ns/B", "W4_pretty", "ns_per_byte", 1.0),
    ("W4 pretty: output", "MB", "W4_pretty", "out_mb", None),
    ("W5 lookups by name", "ms", "W5_lookups", "ms", 1.0),
    ("W6 load file: time", "ms", "W6_load_file", "ms", 1.0),
    ("W6 load file: peak memory", "MB", "W6_load_file", "peak_rss_mb", 0.9),
]
COUNTERS = ("peak_rss_mb", "file_mb", "out_bytes")
BEGIN, END = "<!-- peers-table:begin -->", "<!-- peers-table:end -->"
TUNABLES = ("glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=68719476736:"
            "glibc.malloc.top_pad=16777216")


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


class Runs:
    """Every run of every file: samples[mode][(workload, library)][value] -> list."""

    def __init__(self, paths):
        self.samples = {m: {} for m in MODES}
        self.errors = {}
        self.routes = {}
        self.loads = []
        self.date = None
        self.cpus = None
        for path in paths:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            context = data.get("context", {})
            mode = context.get("mode", "cold")
            self.date = self.date or context.get("date")
            self.cpus = self.cpus or context.get("num_cpus")
            if context.get("load_avg"):
                self.loads.append(context["load_avg"][0])
            for key, value in context.items():
                if key.startswith("route "):
                    self.routes[key[len("route "):]] = value
            for b in data.get("benchmarks", []):
                parts = b.get("run_name", b["name"]).split("/")
                if len(parts) < 2:
                    continue
                key = (parts[0], parts[1])
                if b.get("error_occurred"):
                    self.errors[(mode,) + key] = b.get("error_message", "failed")
                    continue
                if b.get("run_type", "iteration") != "iteration":
                    continue
                scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
                s = self.samples[mode].setdefault(key, {})
                ms = b["real_time"] * scale
                s.setdefault("ms", []).append(ms)
                for counter in COUNTERS:
                    if counter in b:
                        s.setdefault(counter, []).append(b[counter])
                if b.get("out_bytes"):
                    s.setdefault("ns_per_byte", []).append(ms * 1e6 / b["out_bytes"])
                    s.setdefault("out_mb", []).append(b["out_bytes"] / 1e6)

    def value(self, mode, workload, lib, what, pick):
        s = self.samples[mode].get((workload, lib), {})
        return pick(s[what]) if s.get(what) else None

    def runs(self, mode):
        counts = [len(s["ms"]) for s in self.samples[mode].values() if s.get("ms")]
        return min(counts) if counts else 0

    def file_mb(self):
        for mode in MODES:
            for (workload, _), s in self.samples[mode].items():
                if workload == "W6_load_file" and s.get("file_mb"):
                    return s["file_mb"][0]
        return None


def fmt(v, digits=1):
    if v is None:
        return "n/a"
    if v < 1:
        return f"{v:.2f}"
    return f"{v:.{digits}f}" if v < 100 else f"{v:.0f}"


def ratio_of(runs, mode, workload, what, pick):
    ours = runs.value(mode, workload, "kvornxml", what, pick)
    peers = [runs.value(mode, workload, p, what, pick) for p in PEERS]
    peers = [p for p in peers if p is not None]
    return ours / min(peers) if ours is not None and peers else None


def grid(runs, pick):
    """One row per workload: each library's warm value (cold value), the ratios, the target."""
    lines = ["| workload | " + " | ".join(LIBS) + " | ratio | target | met |",
             "|---|" + "---:|" * len(LIBS) + "---:|---:|:-:|"]
    for label, unit, workload, what, target in ROWS:
        cells = []
        for lib in LIBS:
            parts = []
            for mode in MODES:
                if (mode, workload, lib) in runs.errors:
                    parts.append("FAILED")
                else:
                    parts.append(fmt(runs.value(mode, workload, lib, what, pick)))
            cells.append(f"{parts[0]} ({parts[1]})")
        ratios = [ratio_of(runs, mode, workload, what, pick) for mode in MODES]
        shown = [f"{r:.2f}" if r is not None else "n/a" for r in ratios]
        ratio_s = f"{shown[0]} ({shown[1]})"
        if target is None:
            target_s, met = "", ""
        else:
            target_s = f"<= {target:.1f}"
            met = "n/a" if ratios[0] is None else ("yes" if ratios[0] <= target else "no")
        lines.append(f"| {label} ({unit}) | " + " | ".join(cells) +
                     f" | {ratio_s} | {target_s} | {met} |")
    return lines


def caption(runs):
    loads = f"{min(runs.loads):.1f} to {max(runs.loads):.1f}" if runs.loads else "unknown"
    return (
        f"Run of {runs.date or '?'} on {runs.cpus or '?'} CPUs; load average (1 min) {loads} "
        f"at the start of the processes. Each cell is the warm median and, in brackets, the "
        f"cold median, over {runs.runs('warm')} warm and {runs.runs('cold')} cold runs per cell "
        f"(the libraries taking turns in rounds). Warm: one process per library and round, the "
        f"allocator told to keep its pages (GLIBC_TUNABLES={TUNABLES}), one untimed run of each "
        f"workload first, then the timed runs. Cold: each run in a fresh process with the "
        f"allocator's defaults, the first run of its workload there (after the process built its "
        f"input data and, for W4 and W5, loaded the message untimed). Every library takes UTF-8 "
        f"bytes in memory and gives UTF-8 bytes; times in ms, memory as peak resident MB of the "
        f"library's own process (file: {fmt(runs.file_mb())} MB). Ratio: kvornxml / fastest "
        f"peer (leanest for memory), warm (cold); the target applies to the warm ratio.")


def routes(runs):
    lines = ["Routes (how each library took and gave its bytes):", ""]
    for lib in LIBS:
        if lib in runs.routes:
            lines.append(f"- {lib}: `{runs.routes[lib]}`")
    return lines


def table(runs):
    lines = [caption(runs), ""]
    lines.extend(grid(runs, median))
    lines.append("")
    lines.extend(routes(runs))
    for (mode, key, lib), msg in sorted(runs.errors.items()):
        lines.append("")
        lines.append(f"FAILED {key}/{lib} ({mode}): {msg}")
    return "\n".join(lines) + "\n"


def best_table(runs):
    """The same grid from the fastest run of each cell (the leanest for memory): on a shared
    machine the runs of the large workloads fall into a fast and a slow group, and the medians
    alone can hide which group a library's runs landed in."""
    lines = ["## Fastest run of each cell", "",
             "The smallest value of the same runs, warm (cold), for every library alike.", ""]
    lines.extend(grid(runs, min))
    return "\n".join(lines) + "\n"


def svg(runs):
    colours = {"kvornxml": "#c0392b", "pugixml": "#2e86c1", "libxml2": "#28b463",
               "tinyxml2": "#a569bd"}
    data = []
    for label, unit, workload, what, target in ROWS:
        if target is None:
            continue
        vals = {l: runs.value("warm", workload, l, what, median) for l in LIBS}
        peer_vals = [vals[p] for p in PEERS if vals[p]]
        if not peer_vals:
            continue
        best = min(peer_vals)
        data.append((label + f" ({unit})", {l: (vals[l] / best if vals[l] else None) for l in LIBS}))
    ratios = [r for _, v in data for r in v.values() if r]
    hi = max([2.0] + ratios)
    lo_exp = min(-1, math.floor(math.log10(min(ratios or [1.0]))))
    hi_exp = math.ceil(math.log10(hi))
    left, width, bar, gap = 260, 560, 11, 14
    height = 50 + len(data) * (len(LIBS) * bar + gap) + 40

    def x(r):
        return left + width * (math.log10(r) - lo_exp) / (hi_exp - lo_exp)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 60}" '
           f'height="{height}" font-family="sans-serif" font-size="11">',
           f'<text x="10" y="18" font-size="13">Warm medians relative to the fastest peer, log '
           f'scale; 1 = fastest peer (memory: leanest)</text>']
    y = 40
    for label, vals in data:
        out.append(f'<text x="{left - 8}" y="{y + 2 * bar + 4}" text-anchor="end">{label}</text>')
        for lib in LIBS:
            r = vals[lib]
            if r:
                w = max(1.0, x(r) - left)
                out.append(f'<rect x="{left}" y="{y}" width="{w:.1f}" height="{bar - 2}" '
                           f'fill="{colours[lib]}"/>')
                out.append(f'<text x="{left + w + 4:.1f}" y="{y + bar - 3}">{r:.2f}</text>')
            y += bar
        y += gap
    for e in range(lo_exp, hi_exp + 1):
        for m in (1, 2, 5):
            r = m * 10 ** e
            if r > 10 ** hi_exp:
                continue
            xx = x(r)
            dash = "" if m == 1 else ' stroke-dasharray="2,3"'
            out.append(f'<line x1="{xx:.1f}" y1="34" x2="{xx:.1f}" y2="{y}" stroke="#999"{dash}/>')
            out.append(f'<text x="{xx:.1f}" y="{y + 14}" text-anchor="middle">{r:g}</text>')
    lx = left
    for lib in LIBS:
        out.append(f'<rect x="{lx}" y="{y + 24}" width="10" height="10" fill="{colours[lib]}"/>')
        out.append(f'<text x="{lx + 14}" y="{y + 33}">{lib}</text>')
        lx += 110
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--results", required=True, help="folder for peers.md and peers.svg")
    ap.add_argument("--readme", help="README.md whose table is replaced")
    ap.add_argument("json", nargs="+")
    args = ap.parse_args()
    runs = Runs(args.json)
    text = table(runs)
    with open(f"{args.results}/peers.md", "w", encoding="utf-8") as f:
        f.write("# Side by side with the peers\n\n" + text + "\n" + best_table(runs) +
                "\n![chart](peers.svg)\n\nProduced by `scripts/bench-peers.sh`.\n")
    with open(f"{args.results}/peers.svg", "w", encoding="utf-8") as f:
        f.write(svg(runs))
    if args.readme:
        with open(args.readme, encoding="utf-8") as f:
            readme = f.read()
        block = f"{BEGIN}\n{text}{END}"
        pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
        if not pattern.search(readme):
            print(f"report: no {BEGIN} ... {END} block in {args.readme}", file=sys.stderr)
            return 1
        with open(args.readme, "w", encoding="utf-8") as f:
            f.write(pattern.sub(lambda _: block, readme))
    sys.stdout.write(text)
    return 1 if runs.errors else 0


if __name__ == "__main__":
    sys.exit(main())

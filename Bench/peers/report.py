#!/usr/bin/env python3
"""Turns the JSON output of bench_peers into the comparison table and chart.

Writes <results>/peers.md (the table) and <results>/peers.svg (each library's time relative to
the fastest peer, per workload, on a log scale), and replaces the table in the README between
the markers <!-- peers-table:begin --> and <!-- peers-table:end -->.
"""
import argparse
import json
import math
import re
import sys

LIBS = ["kvornxml", "pugixml", "libxml2", "tinyxml2"]
PEERS = LIBS[1:]
WORKLOADS = [
    ("W1_build", "W1 build + serialize", 1.0),
    ("W2_parse_browse", "W2 parse + browse", 1.3),
    ("W3_small", "W3 small messages", 1.0),
    ("W4_pretty", "W4 pretty", 1.0),
    ("W5_lookups", "W5 lookups by name", 1.0),
    ("W6_load_file", "W6 load file: time", 1.3),
]
BEGIN, END = "<!-- peers-table:begin -->", "<!-- peers-table:end -->"


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def load(paths):
    """Median and smallest value over every run (all files) of the real time (ms) and of the
    counters, per (workload, library); errors; runs per cell; the context of the first file."""
    samples, errors, context = {}, {}, {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        context = context or data.get("context", {})
        for b in data.get("benchmarks", []):
            parts = b.get("run_name", b["name"]).split("/")
            if len(parts) < 2:
                continue
            key = (parts[0], parts[1])
            if b.get("error_occurred"):
                errors[key] = b.get("error_message", "failed")
            elif b.get("run_type", "iteration") == "iteration":
                scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
                s = samples.setdefault(key, {"ms": []})
                s["ms"].append(b["real_time"] * scale)
                for counter in ("peak_rss_mb", "file_mb"):
                    if counter in b:
                        s.setdefault(counter, []).append(b[counter])
    medians = {k: {name: median(v) for name, v in s.items()} for k, s in samples.items()}
    bests = {k: {name: min(v) for name, v in s.items()} for k, s in samples.items()}
    runs = {k: len(s["ms"]) for k, s in samples.items()}
    return medians, bests, errors, runs, context


def fmt(v, digits=1):
    if v is None:
        return "n/a"
    return f"{v:.{digits}f}" if v < 100 else f"{v:.0f}"


def rows(medians, errors):
    """(label, values per library, ratio, target, unit) per table row."""
    out = []
    for key, label, target in WORKLOADS:
        vals = {}
        for lib in LIBS:
            m = medians.get((key, lib))
            vals[lib] = m["ms"] if m else None
        out.append((key, label, vals, target, "ms"))
    mem = {}
    for lib in LIBS:
        m = medians.get(("W6_load_file", lib))
        mem[lib] = m.get("peak_rss_mb") if m else None
    out.append(("W6_load_file", "W6 load file: peak memory", mem, 1.0, "MB"))
    return out


def table(medians, errors, runs, context):
    lines = []
    n = min(runs.values()) if runs else 0
    file_mb = next((m.get("file_mb") for (k, _), m in medians.items() if k == "W6_load_file"), None)
    load_avg = context.get("load_avg") or []
    busy = f", load average {load_avg[0]:.1f} at the start" if load_avg else ""
    lines.append(
        f"Run of {context.get('date', '?')} on {context.get('num_cpus', '?')} CPUs{busy}; "
        f"median of {n} runs per cell (the libraries taking turns), times in ms, memory as peak "
        f"resident MB of the library's own process (file: {fmt(file_mb)} MB). "
        f"Ratio: kvornxml / fastest peer (leanest for memory)."
    )
    lines.append("")
    lines.extend(grid(medians, errors))
    for (key, lib), msg in sorted(errors.items()):
        lines.append("")
        lines.append(f"FAILED {key}/{lib}: {msg}")
    return "\n".join(lines) + "\n"


def grid(medians, errors):
    """The table rows: one per workload, the ratio and whether the target is met."""
    lines = []
    lines.append("| workload | " + " | ".join(LIBS) + " | ratio | target | met |")
    lines.append("|---|" + "---:|" * len(LIBS) + "---:|---:|:-:|")
    for key, label, vals, target, unit in rows(medians, errors):
        cells = []
        for lib in LIBS:
            if (key, lib) in errors:
                cells.append("FAILED")
            else:
                cells.append(fmt(vals[lib]))
        peer_vals = [vals[p] for p in PEERS if vals[p] is not None]
        ours = vals["kvornxml"]
        if ours is not None and peer_vals:
            ratio = ours / min(peer_vals)
            ratio_s, met = f"{ratio:.2f}", ("yes" if ratio <= target else "no")
        else:
            ratio_s, met = "n/a", "n/a"
        lines.append(f"| {label} ({unit}) | " + " | ".join(cells) +
                     f" | {ratio_s} | <= {target:.1f} | {met} |")
    return lines


def best_table(bests, errors):
    """The same grid from the fastest run of each cell (the leanest for memory): on a shared
    machine the runs of the large workloads fall into a fast and a slow group, and the medians
    alone can hide which group a library's runs landed in."""
    lines = ["## Fastest run of each cell", "",
             "The smallest value of the same runs, for every library alike.", ""]
    lines.extend(grid(bests, errors))
    return "\n".join(lines) + "\n"


def svg(medians):
    colours = {"kvornxml": "#c0392b", "pugixml": "#2e86c1", "libxml2": "#28b463",
               "tinyxml2": "#a569bd"}
    data = []
    for key, label, vals, _, unit in rows(medians, {}):
        peer_vals = [vals[p] for p in PEERS if vals[p]]
        if not peer_vals:
            continue
        best = min(peer_vals)
        data.append((label + f" ({unit})", {l: (vals[l] / best if vals[l] else None) for l in LIBS}))
    ratios = [r for _, v in data for r in v.values() if r]
    hi = max([2.0] + ratios)
    lo_exp = min(-1, math.floor(math.log10(min(ratios or [1.0]))))
    hi_exp = math.ceil(math.log10(hi))
    left, width, bar, gap = 230, 560, 11, 14
    height = 50 + len(data) * (len(LIBS) * bar + gap) + 40

    def x(r):
        return left + width * (math.log10(r) - lo_exp) / (hi_exp - lo_exp)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 60}" '
           f'height="{height}" font-family="sans-serif" font-size="11">',
           f'<text x="10" y="18" font-size="13">Time (and memory) relative to the fastest '
           f'peer, log scale; 1 = fastest peer (memory: leanest)</text>']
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
    medians, bests, errors, runs, context = load(args.json)
    text = table(medians, errors, runs, context)
    with open(f"{args.results}/peers.md", "w", encoding="utf-8") as f:
        f.write("# Side by side with the peers\n\n" + text + "\n" + best_table(bests, errors) +
                "\n![chart](peers.svg)\n\nProduced by `scripts/bench-peers.sh`.\n")
    with open(f"{args.results}/peers.svg", "w", encoding="utf-8") as f:
        f.write(svg(medians))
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
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

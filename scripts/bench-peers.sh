#!/usr/bin/env bash
# The side-by-side comparison with pugixml, libxml2 and tinyxml2, like for like, in one command.
# Every library takes the same UTF-8 bytes in memory and gives UTF-8 bytes back; this library
# goes the way a client of it would, conversions included (bench_peers says which way).
# Installs the peers where missing, builds bench_peers in Release, runs it, then writes
# Bench/results/peers.md and peers.svg and the table in README.md.
#
# Each cell is measured two ways:
#   warm: one process per library and round (W1-W5 in one, W6 in another, so the peak memory of
#         W6 is the library's alone), the allocator told to keep its pages, one untimed run of
#         each workload first, then `runs` timed runs;
#   cold: `runs` fresh processes per workload, library and round, each timing the first run of
#         the workload in the process, with the allocator's defaults.
# The libraries take turns in rounds, so a slow spell of the machine does not fall on one of
# them alone; each cell is the median of rounds x runs runs of each kind.
#
# Usage: scripts/bench-peers.sh [runs per round, default 3] [rounds, default 3]
# Environment: KVORN_PEERS_BUILD (build dir, default build/peers),
#              KVORN_PEERS_ARGS (extra bench_peers options, e.g. --records=10000 for a quick try)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
rounds="${2:-3}"
if [ "$runs" -lt 1 ] || [ "$rounds" -lt 1 ] || [ $((runs * rounds)) -lt 5 ]; then
  echo "bench-peers: at least 5 runs per workload in all (got $runs x $rounds)" >&2
  exit 2
fi
build="${KVORN_PEERS_BUILD:-$root/build/peers}"
extra=(${KVORN_PEERS_ARGS:-})
libs=(kvornxml pugixml libxml2 tinyxml2)
workloads=(W1_build W2_parse_browse W3_small W4_pretty W5_lookups W6_load_file)
# The allocator keeps what it was given: no mapping of its own per large block, no trimming of
# the heap, and room to spare at its top.
keep_pages="glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=68719476736:glibc.malloc.top_pad=16777216"

"$root/scripts/install-deps.sh" --peers
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKVORN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_peers -j"$(($(nproc) < 8 ? $(nproc) : 8))"
bin="$build/Bench/peers/bench_peers"
[ -x "$bin" ] || { echo "bench-peers: $bin was not built (are the peers installed?)" >&2; exit 1; }

out="$build/peers-results"
rm -rf "$out"
mkdir -p "$out"
file="$out/w6.xml"
"$bin" "${extra[@]}" --make-w6-file="$file"

json=(--benchmark_out_format=json)
for round in $(seq 1 "$rounds"); do
  for lib in "${libs[@]}"; do
    echo "=== round $round, $lib: warm W1-W5, W6 (load $(cut -d' ' -f1 /proc/loadavg)) ==="
    GLIBC_TUNABLES="$keep_pages" "$bin" "${extra[@]}" "${json[@]}" --warm \
      --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
      --benchmark_filter="^W[1-5]_[a-z_]*/$lib/" --benchmark_out="$out/warm-w1-5-$lib-$round.json"
    GLIBC_TUNABLES="$keep_pages" "$bin" "${extra[@]}" "${json[@]}" --warm --w6-file="$file" \
      --benchmark_repetitions="$runs" \
      --benchmark_filter="^W6_[a-z_]*/$lib/" --benchmark_out="$out/warm-w6-$lib-$round.json"
    echo "=== round $round, $lib: cold, $runs fresh processes per workload ==="
    for w in "${workloads[@]}"; do
      for r in $(seq 1 "$runs"); do
        "$bin" "${extra[@]}" "${json[@]}" --w6-file="$file" --benchmark_repetitions=1 \
          --benchmark_filter="^$w/$lib/" --benchmark_out="$out/cold-$w-$lib-$round-$r.json" \
          >/dev/null
      done
    done
  done
done
rm -f "$file"

python3 "$root/Bench/peers/report.py" --results "$root/Bench/results" --readme "$root/README.md" \
  "$out"/*.json

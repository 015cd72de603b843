#!/usr/bin/env bash
# The side-by-side comparison with pugixml, libxml2 and tinyxml2, in one command.
# Installs the peers where missing, builds bench_peers in Release, runs every library in a
# process of its own (W1-W5 in one, W6 in another, so the peak memory of W6 is the library's
# alone), then writes Bench/results/peers.md and peers.svg and the table in README.md.
#
# The libraries take turns in rounds, so a slow spell of the machine does not fall on one of
# them alone; each cell is the median of rounds x runs runs.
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

"$root/scripts/install-deps.sh" --peers
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKVORN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_peers -j"$(nproc)"
bin="$build/Bench/peers/bench_peers"
[ -x "$bin" ] || { echo "bench-peers: $bin was not built (are the peers installed?)" >&2; exit 1; }

out="$build/peers-results"
rm -rf "$out"
mkdir -p "$out"
file="$out/w6.xml"
"$bin" "${extra[@]}" --make-w6-file="$file"

common=(--benchmark_repetitions="$runs" --benchmark_out_format=json)
for round in $(seq 1 "$rounds"); do
  for lib in kvornxml pugixml libxml2 tinyxml2; do
    echo "=== round $round, $lib: W1-W5 ==="
    "$bin" "${extra[@]}" "${common[@]}" --benchmark_enable_random_interleaving=true \
      --benchmark_filter="^W[1-5]_[a-z_]*/$lib/" --benchmark_out="$out/w1-5-$lib-$round.json"
    echo "=== round $round, $lib: W6 ==="
    "$bin" "${extra[@]}" "${common[@]}" --w6-file="$file" \
      --benchmark_filter="^W6_[a-z_]*/$lib/" --benchmark_out="$out/w6-$lib-$round.json"
  done
done
rm -f "$file"

python3 "$root/Bench/peers/report.py" --results "$root/Bench/results" --readme "$root/README.md" \
  "$out"/*.json

#!/usr/bin/env bash
# Extra CI checks, run by .ci/run after the release and sanitizer workflows.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# Differential fuzzing of the strict parser against expat for 60 seconds. The whole library is
# built with coverage (fuzzer-no-link) and the sanitizers, so the fuzzer sees into the parsers.
echo "--- parser_diff: strict parser against expat, 60 s"
CC=clang CXX=clang++ cmake -S . -B build/fuzz-parser -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKVORN_BUILD_FUZZ=ON -DKVORN_BUILD_TESTS=OFF -DKVORN_BUILD_BENCH=OFF \
  -DKVORN_SANITIZE="address;undefined" -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build/fuzz-parser -j"$jobs" --target fuzz_parser_diff
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# New inputs go to the scratch folder; the seed corpus is only read.
build/fuzz-parser/Fuzz/fuzz_parser_diff -max_total_time=60 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix=build/fuzz-parser/ "$work" Fuzz/corpus/parser_diff

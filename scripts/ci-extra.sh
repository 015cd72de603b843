#!/usr/bin/env bash
# Extra CI checks, run by .ci/run after the release and sanitizer workflows:
#   0. the layout of every C++ file (clang-format);
#   1. differential fuzzing of the strict parser against expat;
#   2. the DOM load, message and script fuzz targets, FUZZ_SECONDS each (default 60), and the
#      registry-file reader's, 30 s, on their committed seeds (new inputs go to a scratch folder;
#      the seed corpora are only read);
#   3. the threads tests under ThreadSanitizer (the tsan workflow preset);
#   4. the big-input tests on the release build (label big, left out of the default run).
# The fuzz build instruments the whole library for coverage (fuzzer-no-link) and the
# sanitizers, so the fuzzers see into it. A finding stops the run; its input is left in
# build/fuzz-parser/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

echo "--- clang-format: every C++ file as .clang-format lays it out"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "--- parser_diff: strict parser against expat, 60 s"
CC=clang CXX=clang++ cmake -S . -B build/fuzz-parser -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKVORN_BUILD_FUZZ=ON -DKVORN_BUILD_TESTS=OFF -DKVORN_BUILD_BENCH=OFF \
  -DKVORN_SANITIZE="address;undefined" -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build/fuzz-parser -j"$jobs" --target fuzz_parser_diff fuzz_DomLoadFuzz \
  fuzz_KvornXmlFuzz fuzz_ScriptFuzz fuzz_RegistryFileFuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/fuzz-parser/Fuzz/fuzz_parser_diff -max_total_time=60 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix=build/fuzz-parser/ "$work" Fuzz/corpus/parser_diff

for target in DomLoadFuzz:"$FUZZ_SECONDS" KvornXmlFuzz:"$FUZZ_SECONDS" ScriptFuzz:"$FUZZ_SECONDS" \
  RegistryFileFuzz:30; do
  t=${target%%:*}
  seconds=${target#*:}
  echo "--- $t: ${seconds} s"
  mkdir -p "$work/$t"
  log="build/fuzz-parser/$t.log"
  if ! build/fuzz-parser/Fuzz/fuzz_"$t" -max_total_time="$seconds" -max_len=4096 \
    -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix=build/fuzz-parser/"$t"- "$work/$t" Fuzz/corpus/"$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $t failed; the input is in build/fuzz-parser/"
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log"
done

echo "--- tsan: the threads tests under ThreadSanitizer"
cmake --workflow --preset tsan

echo "--- big and deep input (release build)"
if ! ctest --test-dir build/release -L big --output-on-failure -V >build/release/big.log 2>&1; then
  tail -n 80 build/release/big.log
  exit 1
fi
grep -E "peak resident" build/release/big.log

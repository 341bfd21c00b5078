#!/usr/bin/env bash
# Builds the libFuzzer target over the board document reader with clang: the board library
# and what it stands on are built by CMake with the fuzzer's instrumentation, then the target
# is linked to them.
# Usage: tests/clipdeck/boardfuzz/build-fuzzer.sh [output]   (default: build/fuzz/board_document_fuzzer)
# Then:  build/fuzz/board_document_fuzzer -max_total_time=600 <work corpus> tests/clipdeck/boardfuzz/corpus
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
out="${1:-$root/build/fuzz/board_document_fuzzer}"
build="$root/build/fuzz/board-libraries"
flags="-g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags" \
  -DCLIPDECK_TESTS=ON -DCLIPDECK_BENCHMARKS=OFF >/dev/null
# The corpus replay's target links the board library with everything it needs; the fuzzer
# takes the same link line with libFuzzer's main in place of the replay's.
cmake --build "$build" --target clipdeck_board_fuzz_replay
mkdir -p "$(dirname "$out")"
# Ninja's last command for the target is its link.
command=$(ninja -C "$build" -t commands clipdeck_board_fuzz_replay | tail -n 1 |
  sed -e "s#-o [^ ]*clipdeck_board_fuzz_replay #-o $out #" -e 's#[^ ]*libfuzz_corpus_replay_main.a##')
(cd "$build" && eval "${command/clang++/clang++ -fsanitize=fuzzer,address,undefined}")
echo "built $out"

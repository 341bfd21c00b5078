#!/usr/bin/env bash
# Builds the libFuzzer target over the MIDI packet decoder and the system-exclusive command
# decoder with clang (the ordinary build uses gcc).
# Usage: tests/midi/fuzz/build-fuzzer.sh [output]   (default: build/fuzz/midi_parser_fuzzer)
# Then:  build/fuzz/midi_parser_fuzzer -max_total_time=600 <work corpus> tests/midi/fuzz/corpus
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
out="${1:-$root/build/fuzz/midi_parser_fuzzer}"
mkdir -p "$(dirname "$out")"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" $(pkg-config --cflags Qt6Core) \
  "$root/midi/ZEPMIDIAction.cpp" "$root/midi/CKSysExAction.cpp" "$root/midi/ZEPMIDIPacketDecoder.cpp" \
  "$root/tests/midi/fuzz/MIDIParserFuzzer.cpp" $(pkg-config --libs Qt6Core) -lb64 -o "$out"
echo "built $out"

#!/usr/bin/env bash
# Builds the JsonValue fuzz target with libFuzzer and AddressSanitizer and runs it for a bounded
# time. Arguments: compiler, engine source folder, work folder, seconds, seed corpus folder.
set -euo pipefail
CXX="$1"
SRC="$2"
WORK="$3"
SECONDS_TO_RUN="$4"
SEEDS="$5"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mkdir -p "$WORK/corpus" "$WORK/artifacts"
cp "$SEEDS"/* "$WORK/corpus/"
"$CXX" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$SRC" "$SRC/JsonValue.cpp" "$HERE/FuzzJsonValue.cpp" -o "$WORK/fuzz_json_value"
exec "$WORK/fuzz_json_value" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$WORK/artifacts/" "$WORK/corpus"

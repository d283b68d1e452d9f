#!/usr/bin/env bash
# Installs what is missing, builds in build/ and starts the Orvanta client.
# Until the desktop client exists it runs the hashing benchmark instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
configure_and_build
if [[ -x "$BUILD_DIR/app/orvanta" ]]; then
    exec "$BUILD_DIR/app/orvanta" "$@"
fi
exec "$BUILD_DIR/bench/bench_hash" --benchmark_counters_tabular=true "$@"

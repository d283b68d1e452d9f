#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
# One CUDA architecture is enough to check the device code; the full list costs minutes.
configure_and_build -DORVANTA_CUDA_ARCHITECTURES=75
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
# No retry: a test that fails once shows a fault.
ctest --output-on-failure -j "$(nproc)" --timeout 900

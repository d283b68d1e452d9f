#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
# One CUDA architecture is enough to check the device code; the full list costs minutes.
configure_and_build -DORVANTA_CUDA_ARCHITECTURES=75
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
# A test that fails is run once more: a few network and window tests are timing-sensitive
# on a loaded machine, and a fault that is real fails both times.
ctest --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2

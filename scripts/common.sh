#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what is missing, then configure and build in build/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

install_packages() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/packages.txt"
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

configure_and_build() {
    local gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    local launcher=()
    # Paths under the checkout are hashed relative to it, so another clone reuses the cache.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    # A miss takes the included files from the compiler's dependency file instead of running the
    # preprocessor first: about 0.7 s less per missed file of ours, the whole build's tenth.
    export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_CUDA_COMPILER_LAUNCHER=ccache)
    if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@"
    elif (($#)); then
        cmake -S "$ROOT" -B "$BUILD_DIR" "$@"
    fi
    # BUILD_TARGETS, when set, names the only targets to build (the demo needs two, not every test).
    local targets=()
    [[ -n "${BUILD_TARGETS:-}" ]] && read -ra targets <<<"$BUILD_TARGETS"
    cmake --build "$BUILD_DIR" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
}

#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh                       builds in build/
#   scripts/test.sh --sanitize address    ASan and UBSan, in build-address/
#   scripts/test.sh --sanitize thread     ThreadSanitizer, in build-thread/
#   scripts/test.sh --tests REGEX         only the tests whose names match (ctest -R); with
#                                         BUILD_TARGETS naming their programs, only those are built
#   scripts/test.sh --label REGEX         only the tests with a matching label (ctest -L)
#   scripts/test.sh --skip-label REGEX    not the tests with a matching label (ctest -LE)
set -euo pipefail
sanitize=""
tests=""
label=""
skip_label=""
usage="usage: $0 [--sanitize address|thread] [--tests REGEX] [--label REGEX] [--skip-label REGEX] [--help]
  --sanitize address|thread  ASan and UBSan, or ThreadSanitizer, built in build-address/ or build-thread/
  --tests REGEX              only the tests whose names match (ctest -R)
  --label REGEX              only the tests with a matching label (ctest -L)
  --skip-label REGEX         not the tests with a matching label (ctest -LE)
  --help                     this text
An option takes its value as '--tests REGEX' or '--tests=REGEX'.
BUILD_DIR names the build folder; BUILD_TARGETS, the only targets built."
# Stops the script unless the option has a value: a missing or empty one, or one that reads as
# another option ("--tests -R"), would otherwise build everything with a selection nobody meant.
need_value() {
    if [[ -z "$2" || "$2" == -* ]]; then
        echo "$1 needs a value${2:+, not the option '$2'}" >&2
        echo "$usage" >&2
        exit 2
    fi
}
while (($#)); do
    option="$1"
    case "$option" in
    --help | -h)
        echo "$usage"
        exit 0
        ;;
    --sanitize=* | --tests=* | --label=* | --skip-label=*)
        value="${option#*=}"
        option="${option%%=*}"
        shift
        ;;
    --sanitize | --tests | --label | --skip-label)
        # Never shifts past the end of the line.
        value="${2-}"
        shift $(($# < 2 ? 1 : 2))
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
    esac
    need_value "$option" "$value"
    case "$option" in
    --sanitize) sanitize="$value" ;;
    --tests) tests="$value" ;;
    --label) label="$value" ;;
    --skip-label) skip_label="$value" ;;
    esac
done
case "$sanitize" in
"" | address | thread) ;;
*)
    echo "--sanitize takes address or thread, not '$sanitize'" >&2
    exit 2
    ;;
esac
if [[ -n "$sanitize" && -z "${BUILD_DIR:-}" ]]; then
    BUILD_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-$sanitize"
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
# One CUDA architecture is enough to check the device code; the full list costs minutes.
# The plain build fails on a compiler warning; the sanitizers' instrumentation brings notes of its
# own (GCC's on fences under ThreadSanitizer), so those builds only print them. The benchmarks are
# built and their warnings checked in the plain build; a sanitizer build runs tests only.
werror=ON
benchmarks=ON
[[ -n "$sanitize" ]] && werror=OFF && benchmarks=OFF
# The compiled OpenCL kernels do not depend on the host build: one folder for every build.
configure_and_build -DORVANTA_CUDA_ARCHITECTURES=75 -DORVANTA_SANITIZE="$sanitize" -DORVANTA_WARNINGS_AS_ERRORS=$werror \
    -DORVANTA_BENCHMARKS=$benchmarks -DORVANTA_POCL_CACHE_DIR="$ROOT/build/pocl-cache"
# ORVANTA_BUILD_ONLY=1 stops after the build (.ci/run builds the next run while tests run).
[[ -n "${ORVANTA_BUILD_ONLY:-}" ]] && exit 0
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
# No retry: a test that fails once shows a fault.
selection=()
[[ -n "$tests" ]] && selection+=(-R "$tests")
[[ -n "$label" ]] && selection+=(-L "$label")
[[ -n "$skip_label" ]] && selection+=(-LE "$skip_label")
# Many tests wait on a peer, a timer or a window manager more than they compute: two tests more
# than processors keep the processors busy (on two, the plain run took 345 s instead of 636 s).
ctest --output-on-failure -j "$(($(nproc) + 2))" --timeout 900 ${selection[@]+"${selection[@]}"}

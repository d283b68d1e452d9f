#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh                       builds in build/
#   scripts/test.sh --sanitize address    ASan and UBSan, in build-address/
#   scripts/test.sh --sanitize thread     ThreadSanitizer, in build-thread/
#   scripts/test.sh --tests REGEX         only the tests whose names match (ctest -R); with
#                                         BUILD_TARGETS naming their programs, only those are built
set -euo pipefail
sanitize=""
tests=""
usage="usage: $0 [--sanitize address|thread] [--tests REGEX]"
# The value of an option that takes one; an option last on the line, or followed by another
# option, has none and stops the script (it never shifts past the end of the line).
value_of() {
    if (($# < 2)) || [[ -z "$2" || "$2" == --* ]]; then
        echo "$1 needs a value" >&2
        echo "$usage" >&2
        exit 2
    fi
}
while (($#)); do
    case "$1" in
    --sanitize | --tests)
        value_of "$@"
        if [[ "$1" == --sanitize ]]; then sanitize="$2"; else tests="$2"; fi
        shift 2
        ;;
    --sanitize=*)
        sanitize="${1#--sanitize=}"
        [[ -n "$sanitize" ]] || value_of --sanitize
        shift
        ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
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
# own (GCC's on fences under ThreadSanitizer), so those builds only print them.
werror=ON
[[ -n "$sanitize" ]] && werror=OFF
configure_and_build -DORVANTA_CUDA_ARCHITECTURES=75 -DORVANTA_SANITIZE="$sanitize" -DORVANTA_WARNINGS_AS_ERRORS=$werror
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
# No retry: a test that fails once shows a fault.
selection=()
[[ -n "$tests" ]] && selection=(-R "$tests")
ctest --output-on-failure -j "$(nproc)" --timeout 900 ${selection[@]+"${selection[@]}"}

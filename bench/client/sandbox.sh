# Sourced by the client's measuring scripts.

# The client and the stand-in of a build folder (build/ by default): sets HERE (this folder),
# BUILD, CLIENT and STAND_IN.
# usage: client_paths [build folder]
client_paths() {
    HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    BUILD="$(cd "${1:-$HERE/../../build}" && pwd)"
    CLIENT="$BUILD/app/client/orvanta"
    STAND_IN="$BUILD/tools/local-service/orvanta-local-service"
}

# The OpenCL shims built into the folder given: amd.so (amd_presented_opencl.c) and faults.so
# (graphics_faults_opencl.c).
# usage: opencl_shims <folder>
opencl_shims() {
    local shim
    for shim in amd:amd_presented_opencl faults:graphics_faults_opencl; do
        gcc -shared -fPIC -O2 -DCL_TARGET_OPENCL_VERSION=120 -o "$1/${shim%%:*}.so" "$HERE/${shim#*:}.c" -ldl
    done
}

# A throwaway home and data folder under the folder given, and the local stand-in of the service
# started there and ready. Sets `service` to the stand-in's process id.
# usage: client_sandbox <folder> [stand-in threads]
client_sandbox() {
    local root=$1 threads=${2:-1}
    export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
    export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM
    # No session bus, failing at once, so the D-Bus library does not fork one out of the client.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-session-bus"
    "$STAND_IN" --data-folder "$XDG_DATA_HOME/orvanta" --threads "$threads" >"$root/stand-in.log" 2>&1 &
    service=$!
    local i
    for ((i = 0; i < 100; i++)); do grep -qs "^ready$" "$root/stand-in.log" && break; sleep 0.1; done
}

#!/usr/bin/env bash
# Quarn Rig developer entry point.
#   scripts/dev.sh run    install packages, build (Release) and start the standalone program
#   scripts/dev.sh test   install packages, build and run every test (Release, then ASan+UBSan, then the thread stress tests under TSan)
#   scripts/dev.sh build  build only (no package install), Release into build/release
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${QUARN_JOBS:-$(nproc)}

# Run as root or as a user with sudo rights: only the package install is elevated.
install_packages() {
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo > /dev/null; then
            echo "Installing the packages needs root: run this as root, or install sudo." >&2
            exit 1
        fi
        sudo=sudo
    fi
    local pkgs
    pkgs=$(grep -v '^\s*#' scripts/packages.txt | grep -v '^\s*$' | tr '\n' ' ')
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $pkgs
}

configure_and_build() {
    local dir=$1; shift
    local target=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    if [ "$target" = all ]; then
        cmake --build "$dir" -j"$jobs"
    else
        cmake --build "$dir" -j"$jobs" --target "$target"
    fi
}

release_build() { configure_and_build build/release all -DCMAKE_BUILD_TYPE=Release "$@"; }

# The program opens a window at once; without a display it could not start.
require_display() {
    if [ -z "${DISPLAY:-}" ] || { command -v xdpyinfo > /dev/null && ! xdpyinfo > /dev/null 2>&1; }; then
        echo "Quarn Rig needs a graphical display: start it in a desktop session, or set DISPLAY to a running X server." >&2
        exit 1
    fi
}

standalone_path() { echo "build/release/QuarnRig_artefacts/Release/Standalone/Quarn Rig"; }

case "${1:-}" in
    run)
        require_display
        install_packages
        require_display
        release_build
        exec "$(standalone_path)"
        ;;
    build)
        release_build
        ;;
    test)
        [ "${QUARN_SKIP_INSTALL:-0}" = 1 ] || install_packages
        # A full build from scratch: precompiled headers beat the compiler cache.
        pch=-DQUARN_PRECOMPILED_HEADERS=${QUARN_PRECOMPILED_HEADERS:-ON}
        release_build $pch
        ctest --test-dir build/release -j"$jobs" --output-on-failure --timeout 900
        # The exhaustive render and sound sweeps prove numbers, not memory safety; the
        # sanitizer run covers their code through the other tests.
        asan_skip="CabRenderEveryCombination|AmpSound\."
        configure_and_build build/asan quarn_tests $pch -DCMAKE_BUILD_TYPE=Release -DQUARN_SANITIZE=address,undefined
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ctest --test-dir build/asan -L unit -j"$jobs" --output-on-failure --timeout 1800 \
                -E "$asan_skip"
        # ThreadSanitizer: the thread stress suites (named "...Stress"), which drive threads against each other.
        configure_and_build build/tsan quarn_stress_tests $pch -DCMAKE_BUILD_TYPE=Release -DQUARN_SANITIZE=thread
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
            ctest --test-dir build/tsan -L stress -R '^[A-Za-z]*Stress\.' --output-on-failure --timeout 900
        ;;
    *)
        echo "usage: scripts/dev.sh run|test|build" >&2
        exit 2
        ;;
esac

#!/usr/bin/env bash
# One entry point for people and CI on a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build, start Kelvaro
#   ./build.sh test   install what is missing, build, run every test (then again under ASan/UBSan)
#   ./build.sh bench  install what is missing, build the benchmarks and run them
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libgl-dev libexiv2-dev
          libheif-examples util-linux xvfb xauth)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {  # build PRESET
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

case "${1:-}" in
    run)
        install_missing
        build dev
        if [ -x build/dev/src/app/kelvaro ]; then
            exec build/dev/src/app/kelvaro
        fi
        exec build/dev/src/cli/kelvaro-sort --help
        ;;
    test)
        install_missing
        build ci
        ctest --preset ci
        if [ "${KELVARO_SKIP_SANITIZERS:-0}" != 1 ]; then
            build asan
            ctest --preset asan
        fi
        ;;
    bench)
        install_missing
        build bench
        exec bench/compare.sh build/bench
        ;;
    *)
        echo "usage: ./build.sh run | test | bench" >&2
        exit 2
        ;;
esac

#!/usr/bin/env bash
# One entry point for people and CI on a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build Kelvaro alone (no tests) and start it
#   ./build.sh test     install what is missing, build, run every test (then again under ASan/UBSan,
#                       and the engine and fault suites under ThreadSanitizer), then build the Debian
#                       package, install it, try it and remove it (tools/try-package.sh),
#                       then cross-build the Windows programs and run their tests under Wine
#   ./build.sh windows  install what is missing, cross-build build/windows/Kelvaro.exe, kelvaro-sort.exe,
#                       the zip and the installer
#   ./build.sh bench    install what is missing, build the benchmarks and run them
#   ./build.sh package  install what is missing, build the Debian package build/package/kelvaro_VERSION_ARCH.deb
#                       and check it with lintian
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libgl-dev libexiv2-dev
          libheif-examples util-linux xvfb xauth tzdata)
# The tests of what a run does on FUSE storage mount tools/layerfs (skipped where /dev/fuse is
# not there); the install test checks the manual pages (help2man) and the completion test needs
# bash-completion.
test_packages=(fuse3 libfuse3-dev help2man bash-completion)

# The Debian package: the build's own tools, help2man for the manual pages, lintian, and the
# validators of the desktop entry and the metainfo (tools/try-package.sh).
package_packages=(dpkg-dev debhelper cmake pkgconf qt6-base-dev libgl-dev libexiv2-dev help2man lintian
                  desktop-file-utils appstream)

# The Windows cross-build: compiler, resource tools, Wine for the tests (Xvfb for the dialog's),
# GoogleTest's sources, the installer maker and zip; dpkg-dev unpacks the sources of the
# libraries cross-built for it. (tzdata: date tests run in named time zones, on Linux and
# through Wine.)
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 wine wine64
                  googletest nsis zip xvfb xauth tzdata dpkg-dev)

install_missing() {  # [PACKAGE...] (default: the Linux build's)
    local missing=()
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${packages[@]}")
    for p in "${wanted[@]}"; do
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

build_windows() {
    install_missing "${windows_packages[@]}"
    # exiv2 and what it needs, cross-built once from Debian's sources (reused while the recipe stays).
    tools/build-windows-deps.sh build/windows/deps
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j2
}

test_windows() {
    # One fresh prefix per run, so nothing a previous run left in it can make a test pass.
    tools/wine-prefix.sh build/windows/wineprefix --fresh
    local status=0
    if [ -z "${DISPLAY:-}" ]; then
        # The dialog's tests need an X server; Wine's other programs are fine without one.
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows || status=$?
    else
        ctest --preset windows || status=$?
    fi
    WINEPREFIX="$PWD/build/windows/wineprefix" timeout 30 wineserver -k 2>/dev/null || true
    return $status
}

# The version the build takes (debian/changelog must name the same: the build checks it).
project_version() {
    sed -n 's/^project(Kelvaro VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt
}

build_package() {
    install_missing "${package_packages[@]}"
    local version
    version=$(project_version)
    # dpkg-buildpackage writes the package beside the source tree: a copy of the sources in
    # build/package keeps the package, and debhelper's scratch files, inside build/.
    rm -rf build/package
    mkdir -p "build/package/kelvaro-$version"
    tar -c --exclude=./.git --exclude=./build . | tar -x -C "build/package/kelvaro-$version"
    (cd "build/package/kelvaro-$version" &&
        DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-nocheck parallel=2}" dpkg-buildpackage -b -us -uc)
    lintian --fail-on error --display-info --pedantic "build/package/kelvaro_${version}_"*.changes
    ls -l "build/package/kelvaro_${version}_"*.deb
}

case "${1:-}" in
    run)
        # Only the program it starts: the tests are built by ./build.sh test.
        install_missing
        cmake --preset dev >/dev/null
        if cmake --build --preset dev --target help | grep -q '^kelvaro:'; then
            cmake --build --preset dev --target kelvaro
            exec build/dev/src/app/kelvaro
        fi
        cmake --build --preset dev --target kelvaro-sort
        exec build/dev/src/cli/kelvaro-sort --help
        ;;
    test)
        install_missing "${packages[@]}" "${test_packages[@]}"
        build ci
        ctest --preset ci
        if [ "${KELVARO_SKIP_SANITIZERS:-0}" != 1 ]; then
            build asan
            ctest --preset asan
            # The workers that copy several files at once, under ThreadSanitizer: the engine's and
            # the fault suite's tests, which are what runs them, and the command line's (a signal
            # may be handled on a worker's thread).
            cmake --preset tsan >/dev/null
            cmake --build --preset tsan --target kelvaro_engine_tests kelvaro_fault_tests kelvaro_cli_tests kelvaro-sort kelvaro_test_reader layerfs
            ctest --preset tsan
        fi
        if [ "${KELVARO_SKIP_PACKAGE:-0}" != 1 ]; then
            # The Debian package, installed, tried and removed again.
            build_package
            tools/try-package.sh "build/package/kelvaro_$(project_version)_$(dpkg --print-architecture).deb"
        fi
        if [ "${KELVARO_SKIP_WINDOWS:-0}" != 1 ]; then
            build_windows
            test_windows
        fi
        ;;
    windows)
        build_windows
        ls -l build/windows/Kelvaro.exe build/windows/kelvaro-sort.exe build/windows/Kelvaro-*-win64.zip \
            build/windows/Kelvaro-*-setup.exe
        ;;
    bench)
        # The latency rows see a folder through FUSE (tools/layerfs).
        install_missing "${packages[@]}" "${test_packages[@]}" rsync
        build bench
        exec bench/compare.sh build/bench
        ;;
    package)
        build_package
        ;;
    *)
        echo "usage: ./build.sh run | test | windows | bench | package" >&2
        exit 2
        ;;
esac

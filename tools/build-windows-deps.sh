#!/usr/bin/env bash
# Cross-builds the libraries the Windows programs link statically to read dates taken: zlib,
# expat and exiv2, from Debian's own source packages, into a prefix that later builds reuse.
#
#   tools/build-windows-deps.sh PREFIX
#
# The sources come through apt with a source list of our own (the system's apt configuration
# is left as it is); nothing else is downloaded. A prefix that holds a finished build made by
# this very script is left alone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "${1:?usage: $0 PREFIX}")"
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
mingw=x86_64-w64-mingw32

# The stamp names this script's contents: editing the recipe builds the libraries again.
stamp="$prefix/.built-$(sha256sum "$0" "$toolchain" | sha256sum | cut -c1-16)"
[ -f "$stamp" ] && exit 0

work="$prefix/work"
rm -rf "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/src"
started=$(date +%s)

# --- sources -----------------------------------------------------------------------------------
# The release's own suite: its point releases carry the security fixes that have been folded in.
cat >"$work/apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=-
          -o "Dir::State::Lists=$work/apt/lists" -o Dir::Cache=/nonexistent -o APT::Sandbox::User=root -qq)
apt-get "${apt_opts[@]}" update
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only zlib/bookworm expat/bookworm exiv2/bookworm)
for dsc in "$work"/src/*.dsc; do
    # Unpacks and applies Debian's patches.
    (cd "$work/src" && dpkg-source --no-check -x "$dsc" >/dev/null)
done
src_of() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1; }

jobs=$(nproc)
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$mingw"
              -DBUILD_SHARED_LIBS=OFF -Wno-dev)

# --- zlib (for PNG) ----------------------------------------------------------------------------
zlib=$(src_of zlib)
# The library's own C files, compiled as they stand (Debian's source has no Windows makefile).
mkdir -p "$work/build-zlib" "$prefix/lib"
for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    "$mingw-gcc-posix" -O2 -c "$zlib/$c.c" -o "$work/build-zlib/$c.o"
done
"$mingw-ar" rcs "$prefix/lib/libz.a" "$work"/build-zlib/*.o
install -D -m 644 -t "$prefix/include" "$zlib/zlib.h" "$zlib/zconf.h"

# --- expat (for XMP) ---------------------------------------------------------------------------
# Without DTD processing: XMP has no use for it, and it is parser code an attacker could reach.
expat=$(src_of expat)
[ -f "$expat/expat/CMakeLists.txt" ] && expat="$expat/expat"
cmake -S "$expat" -B "$work/build-expat" "${cmake_common[@]}" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_DTD=OFF >/dev/null
cmake --build "$work/build-expat" -j"$jobs" >/dev/null
cmake --install "$work/build-expat" >/dev/null

# --- exiv2 -------------------------------------------------------------------------------------
# Static, XMP and PNG on, ISO base media (HEIC, AVIF, CR3) as the Linux build uses it; no
# programs, samples, network or video readers (movies are read by our own parser).
exiv2=$(src_of exiv2)
cmake -S "$exiv2" -B "$work/build-exiv2" "${cmake_common[@]}" \
    -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_EXTERNAL_XMP=OFF -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_BMFF=ON \
    -DEXIV2_ENABLE_VIDEO=OFF -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF \
    -DEXIV2_ENABLE_SSH=OFF -DEXIV2_ENABLE_PRINTUCS2=OFF -DEXIV2_ENABLE_LENSDATA=ON -DEXIV2_ENABLE_WIN_UNICODE=OFF \
    -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF \
    -DEXIV2_BUILD_FUZZ_TESTS=OFF -DEXIV2_ENABLE_DYNAMIC_RUNTIME=OFF -DEXIV2_TEAM_WARNINGS_AS_ERRORS=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DEXPAT_INCLUDE_DIR="$prefix/include" -DEXPAT_LIBRARY="$prefix/lib/libexpat.a" \
    -DCMAKE_C_FLAGS=-DXML_STATIC -DCMAKE_CXX_FLAGS=-DXML_STATIC >/dev/null
cmake --build "$work/build-exiv2" -j"$jobs" >/dev/null
cmake --install "$work/build-exiv2" >/dev/null

rm -rf "$work"
touch "$stamp"
echo "Windows libraries (zlib, expat, exiv2) built in $(( $(date +%s) - started )) s into $prefix"

#!/usr/bin/env bash
# Builds Qt base and ICU for 64-bit Windows (MinGW, POSIX threads) from Debian's own source packages,
# once per version pair, into a cache outside the tree. Prints the prefix when it is ready.
# The first build takes about an hour on two cores; later runs return at once. With --cached it builds nothing and
# fails when the toolchain is not there yet.
set -euo pipefail

QT_VERSION=6.4.2
ICU_VERSION=72.1
CACHE=${ORVALUNE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvalune/win64-qt$QT_VERSION-icu$ICU_VERSION}
PREFIX=$CACHE/prefix
if [ -f "$PREFIX/.complete" ]; then echo "$PREFIX"; exit 0; fi
if [ "${1:-}" = --cached ]; then exit 1; fi
# Only the prefix goes to standard output; the build's own output goes to standard error.
exec 3>&1 1>&2

SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
HERE=$(cd "$(dirname "$0")" && pwd)
JOBS=${JOBS:-$(nproc)}
mkdir -p "$CACHE/src" "$CACHE/work"
log() { echo "toolchain: $*" >&2; }

# Source packages come from the same mirror as the binaries, so the host tools match the versions.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  log "adding deb-src entries for Debian's mirror"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/orvalune-deb-src.sources >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/orvalune-deb-src.list >/dev/null
  fi
  $SUDO apt-get update
fi
PACKAGES="g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 nsis dpkg-dev zip xz-utils cmake ninja-build make
          qt6-base-dev qt6-base-dev-tools libhwy-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  log "installing$missing"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi

cd "$CACHE/src"
# The same source versions as the Linux packages whose host tools (moc, rcc, uic) the cross build uses.
ls qt6-base_$QT_VERSION*.orig.tar.xz >/dev/null 2>&1 ||
  apt-get source --download-only "qt6-base=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
ls icu_$ICU_VERSION*.orig.tar.gz >/dev/null 2>&1 || apt-get source --download-only icu
ls qt6-base_$QT_VERSION*.orig.tar.xz icu_$ICU_VERSION*.orig.tar.gz >/dev/null

TOOLCHAIN=$HERE/mingw-toolchain.cmake
HOSTINFO=$(dirname "$(find /usr/lib -path '*cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake' | head -1)")

# ICU: a native build gives the data tools the cross build runs.
if [ ! -f "$PREFIX/.icu" ]; then
  log "ICU $ICU_VERSION"
  rm -rf "$CACHE/work/icu" && mkdir -p "$CACHE/work/icu" && cd "$CACHE/work/icu"
  tar xf "$CACHE"/src/icu_$ICU_VERSION*.orig.tar.gz
  mkdir native cross
  (cd native && ../icu/source/configure --disable-tests --disable-samples --disable-extras && nice -n 19 make -j"$JOBS")
  (cd cross && ../icu/source/configure --host=x86_64-w64-mingw32 --with-cross-build="$CACHE/work/icu/native" \
     --disable-tests --disable-samples --disable-extras --prefix="$PREFIX" \
     CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix &&
   nice -n 19 make -j"$JOBS" && make install)
  touch "$PREFIX/.icu"
  rm -rf "$CACHE/work/icu"
fi

if [ ! -f "$PREFIX/.qt" ]; then
  log "Qt $QT_VERSION base"
  rm -rf "$CACHE/work/qt" && mkdir -p "$CACHE/work/qt" && cd "$CACHE/work/qt"
  tar xf "$CACHE"/src/qt6-base_$QT_VERSION*.orig.tar.xz
  SRC=$(find . -maxdepth 1 -type d -name 'qt*' | head -1)
  mkdir build && cd build
  # Debian's source drops src/3rdparty/wintab, hence no tablet events.
  "../$SRC/configure" -xplatform win32-g++ -qt-host-path /usr -extprefix "$PREFIX" -release \
    -nomake tests -nomake examples -no-opengl -no-feature-sql -no-feature-network -no-dbus -no-icu \
    -no-feature-tabletevent -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
    -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DQt6HostInfo_DIR="$HOSTINFO" -G Ninja
  nice -n 19 cmake --build . --parallel "$JOBS"
  cmake --install .
  touch "$PREFIX/.qt"
  cd "$CACHE" && rm -rf "$CACHE/work/qt"
fi

# Highway is used by its headers alone.
mkdir -p "$PREFIX/include"
rm -rf "$PREFIX/include/hwy" && cp -r /usr/include/hwy "$PREFIX/include/hwy"

touch "$PREFIX/.complete"
echo "$PREFIX" >&3

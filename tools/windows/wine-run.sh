#!/usr/bin/env bash
# Runs a Windows program built here under wine, with the cross-built Qt and ICU DLLs and plugins on its paths and a
# wine prefix of its own beside the build. Usage: wine-run.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${ORVALUNE_WINDOWS_PREFIX:?set by the build}
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
# Debian's wine64 package puts its loader beside its libraries; the wine package adds the one on PATH.
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX=${WINEPREFIX:-$prefix/../wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
to_windows() { echo "Z:${1//\//\\}"; }
export WINEPATH="$(to_windows "$prefix/bin");$(to_windows "$gcc_dir");$(to_windows /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH=$(to_windows "$prefix/plugins")
# wine keeps QT_* variables from Windows programs, lest they steer a Qt on its own side, and hands over each one given
# with a WINE prefix: without this QT_QPA_PLATFORM=offscreen never arrives and the windows platform, with no display,
# makes no windows (a modal box then never shows and never ends).
for name in $(compgen -e | grep '^QT_'); do export "WINE$name=${!name}"; done
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # Arial is Liberation Sans here, as fontconfig maps it on Linux; real Windows has Arial.
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v Arial /d "Liberation Sans" /f \
    >/dev/null 2>&1 || true
fi
exec "$wine" "$@"

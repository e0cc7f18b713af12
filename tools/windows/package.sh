#!/usr/bin/env bash
# Stages the Windows programs with every DLL and plugin they load, then makes the zip and the installer.
# Usage: package.sh BUILD_DIR TOOLCHAIN_PREFIX VERSION
set -euo pipefail
build=$(mkdir -p "$1" && cd "$1" && pwd) prefix=$2 version=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
name=orvalune-$version-win64
stage=$build/stage/$name
rm -rf "$build/stage" && mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats"

cp "$build/bin/orvalune.exe" "$build/bin/orvalune-cli.exe" "$stage/"
cp "$prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# The pointer file HAND-M.CUR and drag.ico are read through the icon image plugin.
cp "$prefix/plugins/imageformats/qico.dll" "$stage/imageformats/"
(cd "$root/assets" && cp -r Samples HAND-M.CUR drag.ico x "$stage/")

# Every DLL the programs and plugins import that is not the system's own, found where the cross build keeps them.
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
search=("$prefix/bin" "$prefix/lib" "$gcc_dir" /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin)
queue=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll "$stage"/imageformats/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -e "$stage/$dll" ] && continue
    for dir in "${search[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$stage/"
        queue+=("$stage/$dll")
        break
      fi
    done
  done
done

# The uninstaller removes exactly the staged files, deepest first, and then their folders if empty.
(cd "$stage" && find . -type f | sed 's#^\./##; s#/#\\#g; s#^#  Delete "$INSTDIR\\#; s#$#"#' &&
  find . -mindepth 1 -type d | sort -r | sed 's#^\./##; s#/#\\#g; s#^#  RMDir "$INSTDIR\\#; s#$#"#') \
  > "$build/stage/uninstall-files.nsh"

rm -f "$build/$name.zip"
(cd "$build/stage" && zip -qr9 "../$name.zip" "$name")
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$build/$name-setup.exe" \
  "$root/packaging/windows/orvalune.nsi"
echo "$build/$name.zip"
echo "$build/$name-setup.exe"

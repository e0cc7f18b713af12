#!/bin/sh
# Builds the fuzz targets (clang) and runs each once over its seed corpus and its regression cases, without fuzzing.
# Exits non-zero when any input breaks a property. BUILD_DIR overrides the build folder (default build-fuzz).
# FUZZ_SECONDS=N then fuzzes each target for N seconds from a copy of its corpus (the checked-in corpus stays as it is).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVALUNE_FUZZ=ON -DORVALUNE_BUILD_TESTS=OFF -DORVALUNE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_conversion fuzz_names fuzz_wildcard fuzz_separators fuzz_scramble
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
run() { # target, input (file or folder)
  if ORVALUNE_FUZZ_FILES="$scratch" "$build/bin/fuzz_$1" -runs=0 -artifact_prefix="$scratch/" "$2" >"$scratch/log" 2>&1; then
    echo "ok      $1 $2"
  else
    echo "FAILED  $1 $2"
    grep -E "property does not hold|ERROR|SUMMARY" "$scratch/log" | head -n 5
    status=1
  fi
}
for target in conversion names wildcard separators scramble; do
  run "$target" "$root/tests/fuzz/corpus/$target"
  # One by one, so that every failing case is named.
  for case in "$root/tests/fuzz/regressions/$target"/*; do
    [ -f "$case" ] && run "$target" "$case"
  done
done
seconds=${FUZZ_SECONDS:-0}
if [ "$seconds" -gt 0 ]; then
  for target in conversion names wildcard separators scramble; do
    mkdir -p "$scratch/corpus-$target" "$scratch/found-$target"
    cp -r "$root/tests/fuzz/corpus/$target/." "$scratch/corpus-$target/"
    if ORVALUNE_FUZZ_FILES="$scratch" "$build/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$scratch/found-$target/" "$scratch/corpus-$target" >"$scratch/log" 2>&1; then
      echo "ok      $target fuzzed ${seconds}s: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/log" | grep -o '[0-9]*$') runs"
    else
      echo "FAILED  $target fuzzed ${seconds}s; the input that broke it:"
      grep -E "property does not hold|ERROR|SUMMARY" "$scratch/log" | head -n 5
      for found in "$scratch/found-$target"/*; do [ -f "$found" ] && od -c "$found" | head -n 20; done
      status=1
    fi
  done
fi
exit $status

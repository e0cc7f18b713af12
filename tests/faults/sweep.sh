#!/usr/bin/env bash
# Fails each file-system call of each path at each occurrence through strace, and checks what every run left and said.
# Usage: tests/faults/sweep.sh [--quick] [--bin DIR] [--work DIR] [--paths NAME,...] [--cap N] [--jobs N] [--log FILE]
# Exits 77 (skipped) where strace is missing or may not trace; see README.md beside it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="$here/../../build/bin"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
bin=$(cd "$bin" 2>/dev/null && pwd || echo "$bin")
for program in orvalune-cli window_driver; do
  if [ ! -x "$bin/$program" ]; then
    echo "sweep: $bin/$program is not built (cmake --build build --target orvalune-cli window_driver)" >&2
    exit 2
  fi
done
if ! command -v strace >/dev/null; then
  echo "sweep: skipped: strace is not installed (make deps installs it)"
  exit 77
fi
if ! strace -f -qq -o /dev/null -e trace=getpid -e inject=getpid:error=EIO true 2>/dev/null; then
  echo "sweep: skipped: strace cannot trace here (ptrace is not permitted)"
  exit 77
fi
# The window's paths attach strace to the running driver, which Yama's scope 2 and 3 refuse even to a willing tracee.
scope=/proc/sys/kernel/yama/ptrace_scope
if [ -r $scope ] && [ "$(cat $scope)" -ge 2 ]; then
  echo "sweep: skipped: ptrace attach is not permitted (kernel.yama.ptrace_scope $(cat $scope))"
  exit 77
fi
exec python3 "$here/sweep.py" --bin "$bin" ${args[@]+"${args[@]}"}

#!/usr/bin/env bash
# Mounts the network and cloud drives the tests convert on, each through FUSE as its users mount it: sshfs through an
# sshd of our own on a loopback port, and rclone's local backend (standing in for any cloud) in its three cache modes.
#   drives.sh mount DIR     mounts DIR/sshfs, DIR/rclone-off, DIR/rclone-writes, DIR/rclone-full; prints their names
#   drives.sh unmount DIR   unmounts them and stops the sshd
# Exits 77 with the reason when this machine cannot (no FUSE, no packages: make deps installs them).
set -euo pipefail
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: drives.sh mount|unmount DIR" >&2; exit 2; }

skip() { echo "drives: skipped: $*"; exit 77; }

mounted() { grep -q " $1 fuse" /proc/mounts; }

unmount_all() {
  for name in sshfs rclone-off rclone-writes rclone-full; do
    if mounted "$dir/$name"; then
      fusermount3 -u "$dir/$name" 2>/dev/null || fusermount -u "$dir/$name" 2>/dev/null || umount -l "$dir/$name" || true
    fi
  done
  if [ -f "$dir/ssh/sshd.pid" ]; then
    kill "$(cat "$dir/ssh/sshd.pid")" 2>/dev/null || true
    rm -f "$dir/ssh/sshd.pid"
  fi
}

wait_mounted() {
  for _ in $(seq 100); do
    mounted "$1" && return 0
    sleep 0.1
  done
  return 1
}

if [ "$action" = unmount ]; then
  unmount_all
  exit 0
fi
[ "$action" = mount ] || { echo "usage: drives.sh mount|unmount DIR" >&2; exit 2; }
[ -e /dev/fuse ] || skip "/dev/fuse is missing"
for tool in sshfs rclone ssh-keygen /usr/sbin/sshd; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (make deps installs it)"
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
trap 'unmount_all' ERR

# sshd on a free loopback port, keys of its own, the folder shared over SFTP.
mkdir -p "$dir/ssh" "$dir/back-sshfs" "$dir/sshfs" /run/sshd
rm -f "$dir/ssh/key" "$dir/ssh/key.pub" "$dir/ssh/host" "$dir/ssh/host.pub"
ssh-keygen -q -t ed25519 -N '' -f "$dir/ssh/key"
ssh-keygen -q -t ed25519 -N '' -f "$dir/ssh/host"
started=
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 20000))
  cat > "$dir/ssh/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $dir/ssh/host
AuthorizedKeysFile $dir/ssh/key.pub
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
PidFile $dir/ssh/sshd.pid
CONFIG
  if /usr/sbin/sshd -f "$dir/ssh/sshd_config" -E "$dir/ssh/sshd.log" 2>/dev/null; then
    for _ in $(seq 50); do [ -s "$dir/ssh/sshd.pid" ] && break; sleep 0.1; done
    if sshfs -p "$port" -o "IdentityFile=$dir/ssh/key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null" \
         -o LogLevel=ERROR "$(id -un)@127.0.0.1:$dir/back-sshfs" "$dir/sshfs" 2>"$dir/ssh/sshfs.log"; then
      started=yes
      break
    fi
    kill "$(cat "$dir/ssh/sshd.pid")" 2>/dev/null || true
  fi
done
[ -n "$started" ] || { unmount_all; skip "sshd and sshfs could not be started ($(tail -1 "$dir/ssh/sshfs.log" 2>/dev/null))"; }
wait_mounted "$dir/sshfs" || { unmount_all; skip "sshfs did not mount"; }

for mode in off writes full; do
  mkdir -p "$dir/back-rclone-$mode" "$dir/rclone-$mode" "$dir/rclone-cache"
  rclone mount ":local:$dir/back-rclone-$mode" "$dir/rclone-$mode" --daemon --vfs-cache-mode "$mode" \
    --cache-dir "$dir/rclone-cache" --config /dev/null >"$dir/rclone-$mode.log" 2>&1 ||
    { unmount_all; skip "rclone could not mount ($(tail -1 "$dir/rclone-$mode.log"))"; }
  wait_mounted "$dir/rclone-$mode" || { unmount_all; skip "rclone did not mount in mode $mode"; }
done
echo "sshfs rclone-off rclone-writes rclone-full"

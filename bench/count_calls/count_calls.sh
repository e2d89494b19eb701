#!/usr/bin/env bash
# System calls and heap allocations per 'P' of a 1 KiB file, at both ends.
#
# Usage: kvt_count_calls [WORK_DIR [FILES]]   (Linux; needs strace)
#
# A tree of FILES files of 1 KiB (default 10000) and a tree of one file are
# each sent by the client benchmark's tree case to a fresh KVT.exe. The
# device's calls are counted by strace attached for the upload only, the
# client's over its whole process; allocations by a counter preloaded into
# both. The one-file run is taken off, so what remains is the cost per file.
# The files/s come from a run of the same tree without strace.
set -euo pipefail

bin=$(cd "$(dirname "$0")" && pwd)
work=${1:-$(mktemp -d "${TMPDIR:-/dev/shm}/kvt_count_XXXXXX")}
files=${2:-10000}
device_exe="$bin/KVT.exe"
client_exe="$bin/kvt_client_bench"
counter="$bin/libkvt_alloc_count.so"
login=bench
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')

for f in "$device_exe" "$client_exe" "$counter"; do
  [[ -e $f ]] || { echo "missing $f (build the benchmarks first)" >&2; exit 1; }
done
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }

# FILES files of 1 KiB in folders of 500, as the client benchmark lays them.
make_tree() {
  local root=$1/pc/t10k count=$2 d=0
  while ((count > 0)); do
    local here=$((count < 500 ? count : 500))
    mkdir -p "$root/d$d"
    head -c $((here * 1024)) /dev/urandom | split -b 1024 -a 3 -d - "$root/d$d/f"
    count=$((count - here))
    d=$((d + 1))
  done
}

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    ss -Htln "sport = :$p" | grep -q . || { echo "$p"; return; }
  done
}

device_pid=
start_device() {   # DIR PORT [preload]
  mkdir -p "$1/device"
  if [[ ${3:-} == preload ]]; then
    LD_PRELOAD="$counter" KVT_ALLOC_COUNT_OUT="$1/device.allocs" \
      "$device_exe" --root "$1/device" --port "$2" --login "$login" --password "$password" >"$1/device.log" 2>&1 &
  else
    "$device_exe" --root "$1/device" --port "$2" --login "$login" --password "$password" >"$1/device.log" 2>&1 &
  fi
  device_pid=$!
  for _ in $(seq 200); do
    ss -Htln "sport = :$2" | grep -q . && return
    sleep 0.025
  done
  echo "KVT.exe did not start" >&2
  exit 1
}

stop_device() {
  kill -TERM "$device_pid" 2>/dev/null || true
  wait "$device_pid" 2>/dev/null || true
  device_pid=
}
trap '[[ -n $device_pid ]] && kill -TERM "$device_pid" 2>/dev/null; true' EXIT

# One counted upload of the tree in DIR: strace summaries and allocation counts.
counted_run() {
  local dir=$1 port
  port=$(free_port)
  start_device "$dir" "$port" preload
  strace -c -f -q -p "$device_pid" -o "$dir/device.strace" &
  local tracer=$!
  sleep 0.5   # every thread attached before the first request
  strace -c -f -q -o "$dir/client.strace" -E LD_PRELOAD="$counter" -E KVT_ALLOC_COUNT_OUT="$dir/client.allocs" \
    "$client_exe" --case 2 "$port" "$login" "$password" "$dir" 2>"$dir/case.out" || {
    echo "the upload failed under strace: $dir" >&2
    exit 1
  }
  kill -INT "$tracer"
  wait "$tracer" 2>/dev/null || true
  stop_device
}

# "name calls" per system call, and "total calls", from a strace -c summary.
calls_of() { awk '$1 ~ /^[0-9.]+$/ && NF >= 5 { print $NF, $4 }' "$1"; }

per_file() {   # SUMMARY_N SUMMARY_1 -> per-file table, most frequent first
  join -a1 -a2 -e0 -o 0,1.2,2.2 <(calls_of "$1" | sort) <(calls_of "$2" | sort) |
    awk -v n="$files" '{ d = ($2 - $3) / (n - 1); if ($1 == "total") t = d; else if (d >= 0.05) printf "%s %.2f\n", $1, d }
      END { printf "total %.2f\n", t }' | sort -k2,2nr
}

allocs_of() { awk '{ a += $2 } END { print a + 0 }' "$1"; }

echo "work folder $work, $files files of 1 KiB" >&2
make_tree "$work/many" "$files"
make_tree "$work/one" 1
cp -r "$work/many" "$work/plain"

# The speed first, with nothing attached.
port=$(free_port)
start_device "$work/plain" "$port"
"$client_exe" --case 2 "$port" "$login" "$password" "$work/plain" 2>"$work/plain/case.out" || {
  echo "the upload failed" >&2
  exit 1
}
stop_device
read -r seconds ok _ <"$work/plain/case.out"

counted_run "$work/many"
counted_run "$work/one"

printf '\n%s files of 1 KiB: %.0f files/s (no tracer)\n' "$files" "$(awk -v n="$files" -v s="$seconds" 'BEGIN { print n / s }')"
for end in device client; do
  a=$(( $(allocs_of "$work/many/$end.allocs") - $(allocs_of "$work/one/$end.allocs") ))
  printf '\n%s, per file: %s allocations\n' "$end" "$(awk -v a="$a" -v n="$files" 'BEGIN { printf "%.2f", a / (n - 1) }')"
  per_file "$work/many/$end.strace" "$work/one/$end.strace" | awk '{ printf "  %-18s %6s\n", $1, $2 }'
done
[[ $# -ge 1 ]] || rm -rf "$work"

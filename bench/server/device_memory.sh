#!/usr/bin/env bash
# The device's memory for a download and an upload of one file of several
# blocks (default 20 MiB), each in a KVT.exe of its own: once as it runs, and
# once with its address space limited to its peak after a small download plus
# 4 MiB, which holds no second block buffer and no helper thread's stack, so
# that the file goes the serial road.
#
# Usage: kvt_device_memory [MiB]   (Linux; needs prlimit)
set -euo pipefail

bin=$(cd "$(dirname "$0")" && pwd)
mib=${1:-20}
device_exe="$bin/KVT.exe"
client_exe="$bin/kvt"
work=$(mktemp -d "${TMPDIR:-/dev/shm}/kvt_memory_XXXXXX")
login=bench
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')

for f in "$device_exe" "$client_exe"; do
  [[ -x $f ]] || { echo "missing $f (build the library's programs first)" >&2; exit 1; }
done
command -v prlimit >/dev/null || { echo "prlimit is not installed" >&2; exit 1; }

printf '%s\n' "$password" >"$work/pw"
mkdir -p "$work/template"
head -c 1000 /dev/urandom >"$work/template/small.bin"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/template/big.bin"

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    ss -Htln "sport = :$p" | grep -q . || { echo "$p"; return; }
  done
}

device_pid=
trap '[[ -n $device_pid ]] && kill -TERM "$device_pid" 2>/dev/null; rm -rf "$work"' EXIT

kib() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }

# One transfer (get or put) in a fresh device, limited or not: prints
# "VmPeak-after-the-small-download limit VmPeak VmHWM seconds" (KiB, s).
measure() {
  local what=$1 limited=$2 dir port
  dir=$(mktemp -d "$work/run_XXXX")
  cp -r "$work/template" "$dir/device"
  mkdir -p "$dir/pc"
  cp "$work/template/big.bin" "$dir/pc/up.bin"
  port=$(free_port)
  "$device_exe" --root "$dir/device" --port "$port" --login "$login" --password "$password" >"$dir/device.log" 2>&1 &
  device_pid=$!
  for _ in $(seq 200); do
    ss -Htln "sport = :$port" | grep -q . && break
    sleep 0.025
  done
  local kvt=("$client_exe" -a 127.0.0.1 -p "$port" -l "$login" --password-file "$work/pw" -d "$dir/pc")
  "${kvt[@]}" get small.bin >/dev/null 2>&1
  local small limit=-
  small=$(kib "$device_pid" VmPeak)
  if [[ $limited == yes ]]; then
    limit=$((small + 4096))
    prlimit --pid "$device_pid" --as=$((limit * 1024)):
  fi
  local t0 t1
  t0=$(date +%s.%N)
  if [[ $what == get ]]; then
    "${kvt[@]}" get big.bin >/dev/null 2>&1 && cmp -s "$dir/pc/big.bin" "$dir/device/big.bin" ||
      { echo "the download failed ($( [[ $limited == yes ]] && echo limited || echo free ))" >&2; exit 1; }
  else
    "${kvt[@]}" put up.bin >/dev/null 2>&1 && cmp -s "$dir/pc/up.bin" "$dir/device/up.bin" ||
      { echo "the upload failed ($( [[ $limited == yes ]] && echo limited || echo free ))" >&2; exit 1; }
  fi
  t1=$(date +%s.%N)
  echo "$small $limit $(kib "$device_pid" VmPeak) $(kib "$device_pid" VmHWM) $(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
  kill -TERM "$device_pid"
  wait "$device_pid" 2>/dev/null || true
  device_pid=
}

mb() { awk -v k="$1" 'BEGIN { printf "%7.1f", k / 1024 }'; }

printf 'KVT.exe, one file of %s MiB over loopback, a device of its own per row (MiB)\n' "$mib"
echo "small: VmPeak after a 1000-byte download; limit: the address-space limit set then"
printf '%-24s %9s %9s %9s %9s %9s\n' "" "small" "limit" "VmPeak" "VmHWM" "seconds"
for what in get put; do
  measure "$what" no >"$work/free"
  measure "$what" yes >"$work/limited"
  read -r s0 _ p0 h0 t0 <"$work/free"
  read -r s1 l1 p1 h1 t1 <"$work/limited"
  name=$([[ $what == get ]] && echo download || echo upload)
  printf '%-24s %9s %9s %9s %9s %9.2f\n' "$name, helper's road" "$(mb "$s0")" "-" "$(mb "$p0")" "$(mb "$h0")" "$t0"
  printf '%-24s %9s %9s %9s %9s %9.2f\n' "$name, limited" "$(mb "$s1")" "$(mb "$l1")" "$(mb "$p1")" "$(mb "$h1")" "$t1"
  printf '%-24s %9s %9s %9.2f %9.2f %9.2f\n' "  limited / helper's" "" "" "$(awk -v a="$p1" -v b="$p0" 'BEGIN { print a / b }')" \
    "$(awk -v a="$h1" -v b="$h0" 'BEGIN { print a / b }')" "$(awk -v a="$t1" -v b="$t0" 'BEGIN { print a / b }')"
done

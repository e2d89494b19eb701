#!/usr/bin/env bash
# shellcheck disable=SC1003  # remote paths are single-quoted texts that end in a backslash
# Cross-build test: the Windows client (under wine) against the Linux
# KVT.exe, and the Linux client against the Windows KVT.exe (under wine),
# over loopback. In each direction: a tree upload, single-file uploads, the
# server's root compared byte for byte, downloads compared, a delete of a file
# and of a directory, item writes, the version inventory and a refused login.
#
# Needs both builds:  build/        (bin/KVT.exe, bin/cross_client)
#                     build-win32/  (bin/KVT.exe, bin/cross_client.exe)
# and wine. Exits non-zero on any failure; every wait is bounded.
# KEEP=1 keeps the work folder (sample, server roots, logs) for a look.
set -uo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
native_bin=$top/build/bin
win_bin=$top/build-win32/bin
export WINEDEBUG=-all WINEPREFIX=$top/build-win32/wineprefix WINEDLLOVERRIDES=mscoree,mshtml=

LOGIN=crossuser
PASSWORD=cross-Pass7
STEP_TIMEOUT=120      # one client run, seconds
START_TIMEOUT=60      # a server until it listens (wine's first start is slow)
STOP_TIMEOUT=15

failures=0
summary=()
pass() { summary+=("PASS  $1"); echo "PASS  $1"; }
fail() {
  summary+=("FAIL  $1${2:+: $2}")
  echo "FAIL  $1${2:+: $2}"
  failures=$((failures + 1))
}

for f in "$native_bin/KVT.exe" "$native_bin/cross_client" "$win_bin/KVT.exe" "$win_bin/cross_client.exe"; do
  if [ ! -f "$f" ]; then
    echo "missing $f: build both trees first" >&2
    exit 2
  fi
done
command -v wine >/dev/null || { echo "wine is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kvt-cross.XXXXXX")
server_pid=
wine_used=0

cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  [ "$wine_used" = 1 ] && timeout 30 wineserver -k >/dev/null 2>&1
  if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# KVT.exe reads its password from a file, so it never shows in the process list.
password_file=$work/password
printf '%s\n' "$PASSWORD" >"$password_file"

# A Linux path as wine's Z: drive sees it.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# --- the sample: nested folders, a few hundred small files, files across the
# 8 MiB block boundary, a dot file, an empty file, a name with a space.
sample=$work/sample
python3 - "$sample" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261231)
def put(rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
dirs = ["tree"]
for a in range(4):
    dirs.append(f"tree/d{a}")
    for b in range(3):
        dirs.append(f"tree/d{a}/s{b}")
dirs += ["tree/d0/s0/x/y", "tree/d0/s0/x/y/z", "tree/a"]   # five levels below tree/
n = 0
for d in dirs:
    for i in range(18):
        put(f"{d}/f{n:03d}.txt", rng.randbytes(rng.choice([1, 15, 16, 17, 100, rng.randrange(1, 5000)])))
        n += 1
put("tree/.config", b"hidden=1\n")
put("tree/empty.bin", b"")
put("tree/d1/with space.dat", rng.randbytes(777))
put("tree/big_exact.bin", rng.randbytes(8 << 20))
put("tree/d2/big_over.bin", rng.randbytes((8 << 20) + 1))
put("tree/d3/s1/big_two.bin", rng.randbytes((17 << 20) + 333))
put("solo.bin", rng.randbytes((9 << 20) + 5))
put("extra/deep/note.txt", b"a single file below new folders\r\n")
EOF
[ -f "$sample/solo.bin" ] || { echo "could not make the sample tree" >&2; exit 2; }
echo "sample: $(find "$sample" -type f | wc -l) files, $(du -sh "$sample" | cut -f1)"

# start_server KIND ROOT LOG: starts KVT.exe of build KIND (native|win) on a
# free port; sets server_pid and port. Retries on a port taken meanwhile.
start_server() {
  local kind=$1 root=$2 log=$3 try
  for try in 1 2 3; do
    port=$(free_port)
    if [ "$kind" = native ]; then
      "$native_bin/KVT.exe" --root "$root" --port "$port" --login "$LOGIN" --password-file "$password_file" \
        >"$log" 2>&1 &
    else
      wine_used=1
      wine "$win_bin/KVT.exe" --root "$(winpath "$root")" --port "$port" --login "$LOGIN" \
        --password-file "$(winpath "$password_file")" >"$log" 2>&1 &
    fi
    server_pid=$!
    local waited=0
    while [ $waited -lt $((START_TIMEOUT * 10)) ]; do
      grep -q "VANDREL_PORT $port" "$log" 2>/dev/null && return 0
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
    echo "server start on port $port failed (try $try):" >&2
    tail -n 5 "$log" >&2
  done
  return 1
}

# stop_server SIGNAL: asks the server to stop, waits a bounded time, then
# SIGTERM and SIGKILL; sets stop_rc (its exit status).
stop_server() {
  local sig
  for sig in "$1" TERM KILL; do
    kill -"$sig" "$server_pid" 2>/dev/null
    local waited=0
    while kill -0 "$server_pid" 2>/dev/null && [ $waited -lt $((STOP_TIMEOUT * 10)) ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -0 "$server_pid" 2>/dev/null || break
  done
  wait "$server_pid" 2>/dev/null
  stop_rc=$?
  server_pid=
}

# client KIND LOG PASSWORD LOCALDIR COMMAND [ARG]: one cross_client run of
# build KIND, output appended to LOG; returns its exit status.
# client KIND LOG PASSWORD DIR ARGS...: one client run. A run that ends
# without a word of its own (the process did not start or was killed, as a
# loaded wine now and then does) is made once more; a failure the client
# reports is never retried.
client() {
  client_once "$@" && return 0
  local step
  step=$(awk '/^== /{buf=""} {buf=buf $0 "\n"} END{printf "%s", buf}' "$2")
  grep -aq '^FAILED\|^usage' <<<"$step" && return $last_rc
  echo "(no answer from the client, exit $last_rc: once more)" >>"$2"
  echo "note: $* ended without a word (exit $last_rc); made once more"
  client_once "$@"
}

client_once() {
  local kind=$1 log=$2 pw=$3 dir=$4
  shift 4
  echo "== $*" >>"$log"
  if [ "$kind" = native ]; then
    timeout "$STEP_TIMEOUT" "$native_bin/cross_client" 127.0.0.1 "$port" "$LOGIN" "$pw" "$dir" "$@" >>"$log" 2>&1
  else
    wine_used=1
    timeout "$STEP_TIMEOUT" wine "$win_bin/cross_client.exe" 127.0.0.1 "$port" "$LOGIN" "$pw" "$(winpath "$dir")" \
      "$@" >>"$log" 2>&1
  fi
  last_rc=$?
  return $last_rc
}
last_rc=0

# What the last client run printed: its FAILED line, or, when it printed
# none (killed, crashed), its exit status and its last lines.
last_failure() {
  local step
  step=$(awk '/^== /{buf=""} {buf=buf $0 "\n"} END{printf "%s", buf}' "$1" | tr -d '\r')
  if grep -aq '^FAILED\|^usage' <<<"$step"; then
    grep -a '^FAILED\|^usage' <<<"$step" | tail -n 1
  else
    printf 'exit %s, no FAILED line: %s' "$last_rc" "$(tail -n 5 <<<"$step" | tr '\n' '|')"
  fi
}

# wait_line LOG TEXT SECONDS
wait_line() {
  local i=0
  while [ $i -lt $(($3 * 10)) ]; do
    grep -aq "$2" "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# check_inventory NAME TEXT BINDIR KIND: the text is one {...} object whose
# members are the .exe/.dll files of the server's folder, with versions.
check_inventory() {
  local name=$1 text=$2 dir=$3 kind=$4 out
  if out=$(python3 - "$text" "$dir" "$kind" <<'EOF'
import json, os, re, sys
text, folder, kind = sys.argv[1], sys.argv[2], sys.argv[3]
if not (text.startswith("{") and text.endswith("}")):
    sys.exit(f"not one {{...}} object: {text[:80]}")
pairs = json.loads(text, object_pairs_hook=list)
names = [k for k, _ in pairs]
bad = [f"{k}={v}" for k, v in pairs if not re.fullmatch(r"\d+\.\d+\.\d+\.\d+", v)]
if bad:
    sys.exit("bad versions: " + ", ".join(bad))
if len(set(names)) != len(names):
    sys.exit("a name listed twice")
files = {e for e in os.listdir(folder)
         if (".exe" in e or ".dll" in e) and not os.path.isdir(os.path.join(folder, e))}
if set(names) != files:
    sys.exit(f"members {sorted(set(names) ^ files)} differ from the folder")
got = dict(pairs)
if "KVT.exe" not in got:
    sys.exit("KVT.exe not listed")
if kind == "win" and got.get("KVT_xfer.dll") != "1.2.0.3":
    sys.exit(f"KVT_xfer.dll listed as {got.get('KVT_xfer.dll')}, not 1.2.0.3")
print(f"{len(names)} members, KVT.exe {got['KVT.exe']}" +
      (f", KVT_xfer.dll {got['KVT_xfer.dll']}" if "KVT_xfer.dll" in got else ""))
EOF
  ); then
    pass "$name: version2 lists the server's folder ($out)"
  else
    fail "$name: version2" "$out"
  fi
}

# direction NAME CLIENT_KIND SERVER_KIND
direction() {
  local name=$1 ck=$2 sk=$3
  local d=$work/$name
  local root=$d/root slog=$d/server.log clog=$d/client.log
  mkdir -p "$root"
  : >"$clog"
  local t0=$SECONDS
  echo
  echo "=== $name"
  if ! start_server "$sk" "$root" "$slog"; then
    fail "$name: server start" "$(tail -n 1 "$slog" 2>/dev/null | tr -d '\r')"
    return
  fi

  # A wrong password derives another key: the login must fail.
  if client "$ck" "$clog" "not-$PASSWORD" "$sample" version2; then
    fail "$name: wrong password refused" "the request succeeded"
  elif [ "$(last_failure "$clog")" = "FAILED version2 0x00020005" ]; then
    pass "$name: wrong password refused at the login (0x00020005)"
  else
    fail "$name: wrong password refused" "$(last_failure "$clog"), not 0x00020005 (timed out?)"
  fi

  # Uploads: the tree, a file above the block size, a file below new folders.
  local ok=1 item
  for item in 'put-tree tree\' 'put solo.bin' 'put extra\deep\note.txt'; do
    # shellcheck disable=SC2086
    if ! client "$ck" "$clog" "$PASSWORD" "$sample" $item; then
      fail "$name: $item" "$(last_failure "$clog")"
      ok=0
    fi
  done
  [ $ok = 1 ] && pass "$name: put-tree, put of two files"
  local diffs
  if [ -f "$root/USER.bin" ] && diffs=$(diff -r -x USER.bin "$sample" "$root" 2>&1); then
    pass "$name: server root equals the sample byte for byte ($(find "$root" -type f | wc -l) files with USER.bin)"
  else
    fail "$name: server root equals the sample" "$(printf '%s' "${diffs:-no USER.bin}" | head -n 3 | tr '\n' ' ')"
  fi

  # Downloads into a fresh folder.
  local got=$d/got
  mkdir -p "$got"
  local wanted=('tree\big_exact.bin' 'tree\d2\big_over.bin' 'tree\d3\s1\big_two.bin' 'tree\.config'
    'tree\empty.bin' 'tree\d1\with space.dat' 'solo.bin' 'extra\deep\note.txt')
  local deepest
  deepest=$(cd "$sample/tree/d0/s0/x/y/z" && ls | head -n 1)
  wanted+=('tree\d0\s0\x\y\z\'"$deepest")
  ok=1
  for item in "${wanted[@]}"; do
    local rel=${item//\\//}
    if ! client "$ck" "$clog" "$PASSWORD" "$got" get "$item"; then
      fail "$name: get $item" "$(last_failure "$clog")"
      ok=0
    elif ! cmp -s "$sample/$rel" "$got/$rel"; then
      fail "$name: get $item" "differs from the sample"
      ok=0
    fi
  done
  local count
  count=$(find "$got" -type f | wc -l)
  if [ "$count" -ne ${#wanted[@]} ]; then
    fail "$name: downloads" "$count files in the folder, ${#wanted[@]} expected"
    ok=0
  fi
  [ $ok = 1 ] && pass "$name: get of ${#wanted[@]} files, each equal to the sample"
  # The server's refusal (0x01000000, get class, 18 nothing there) arrives
  # as such, and no partial file is left.
  if client "$ck" "$clog" "$PASSWORD" "$got" get 'tree\no such file.txt'; then
    fail "$name: get of a missing file fails" "it succeeded"
  elif [ "$(last_failure "$clog")" != "FAILED get 0x01030012" ]; then
    fail "$name: get of a missing file fails" "$(last_failure "$clog"), not 0x01030012"
  elif [ "$(find "$got" -type f | wc -l)" -ne "$count" ]; then
    fail "$name: get of a missing file fails" "it left a file behind"
  else
    pass "$name: get of a missing file is refused (0x01030012) and leaves nothing"
  fi

  # Delete a file and a directory tree; everything else stays.
  local expect=$d/expect
  cp -R "$sample" "$expect"
  rm -f "$expect/tree/d1/with space.dat"
  rm -rf "$expect/tree/d0"
  ok=1
  for item in 'tree\d1\with space.dat' 'tree\d0'; do
    if ! client "$ck" "$clog" "$PASSWORD" "$sample" delete "$item"; then
      fail "$name: delete $item" "$(last_failure "$clog")"
      ok=0
    fi
  done
  if [ -e "$root/tree/d1/with space.dat" ] || [ -e "$root/tree/d0" ]; then
    fail "$name: delete" "the deleted file or folder is still on the server"
  elif ! diffs=$(diff -r -x USER.bin "$expect" "$root" 2>&1); then
    fail "$name: delete" "$(printf '%s' "$diffs" | head -n 3 | tr '\n' ' ')"
  elif [ $ok = 1 ]; then
    pass "$name: delete of a file and a folder tree, the rest untouched"
  fi

  # Item writes: CNG reaches the device application; an unknown item is refused.
  if ! client "$ck" "$clog" "$PASSWORD" "$sample" write CNG; then
    fail "$name: write CNG" "$(last_failure "$clog")"
  elif ! wait_line "$slog" "CHANGE NOTICE 1" 10; then
    fail "$name: write CNG" "accepted, but the device application saw no change notice"
  else
    pass "$name: write CNG accepted, the device application saw it"
  fi
  # Refused by the server: 0x01000000, write class, 23 unknown item.
  if client "$ck" "$clog" "$PASSWORD" "$sample" write NOSUCHITEM; then
    fail "$name: write of an unknown item is refused" "it succeeded"
  elif [ "$(last_failure "$clog")" = "FAILED write 0x010a0017" ]; then
    pass "$name: write of an unknown item is refused (0x010a0017)"
  else
    fail "$name: write of an unknown item is refused" "$(last_failure "$clog"), not 0x010a0017"
  fi

  # The version inventory of the server's own folder.
  if ! client "$ck" "$clog" "$PASSWORD" "$sample" version2; then
    fail "$name: version2" "$(last_failure "$clog")"
  else
    local text server_dir
    text=$(grep -a '^VERSION2 ' "$clog" | tail -n 1 | tr -d '\r')
    text=${text#VERSION2 }
    if [ "$sk" = native ]; then server_dir=$native_bin; else server_dir=$win_bin; fi
    check_inventory "$name" "$text" "$server_dir" "$sk"
    echo "      $text" | cut -c1-200
  fi

  # The Linux stand-in stops on SIGTERM; under wine SIGTERM ends the process
  # at once, while SIGINT arrives as the console's Ctrl-C, which the Windows
  # stand-in answers by stopping the server.
  local sig=TERM
  [ "$sk" = win ] && sig=INT
  stop_server $sig
  if [ "$stop_rc" -eq 0 ]; then
    pass "$name: server ended with 0 on SIG$sig"
  else
    fail "$name: server end on SIG$sig" "exit status $stop_rc"
  fi
  echo "      ($((SECONDS - t0)) s)"
}

start=$SECONDS
# The prefix is made by the first start (about 10 s); made here, before any
# time-out runs.
timeout 180 wineboot --init >/dev/null 2>&1 || echo "wineboot --init did not finish cleanly" >&2
wine_used=1

direction win-client_to_linux-server win native
direction linux-client_to_win-server native win

timeout 30 wineserver -k >/dev/null 2>&1
wine_used=0

echo
echo "=== summary ($((SECONDS - start)) s)"
printf '%s\n' "${summary[@]}"
echo "$(printf '%s\n' "${summary[@]}" | grep -c '^PASS') passed, $failures failed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# The main job: starts the device stand-in KVT.exe (it listens on every
# interface; kvt reaches it through 127.0.0.1), uploads a generated sample
# tree with kvt (progress bar on the terminal), fetches some of the files
# back, compares them byte for byte and stops the device.
# Any difference ends it with status 1 and names what differed.
#
# DEMO_HOOK, when set, is a shell snippet run as `bash -c "$DEMO_HOOK" hook
# STEP WORK` after the upload (STEP "uploaded") and after the downloads
# ("downloaded"), WORK holding pc/ (the sample tree), device/ and back/; the
# checks use it to damage a copy and see the demo fail.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
bin="$top/build/bin"

work=$(mktemp -d "${TMPDIR:-/tmp}/kvt_demo.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Always the incremental build: nothing to do when all is up to date, and
# never an old program after a source changed.
echo "== building (native, in build/)"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kvt kvt_device

# A port that is free on every interface right now, as KVT.exe binds them
# all, and a test whether one listens on it.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("0.0.0.0", 0)); print(s.getsockname()[1])'; }
listening() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(0)
sys.exit(1)
PY
}

mkdir -p "$work/device" "$work/pc" "$work/back"
login=demo
# A fresh password for this run only; it reaches KVT.exe and kvt through a
# file, so that it never shows in the process list.
python3 -c 'import secrets; print(secrets.token_hex(12))' >"$work/password"
chmod 600 "$work/password"

echo "== generating the sample tree"
python3 - "$work/pc" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261231)
folders = [""]
for i in range(40):
    parent = rng.choice(folders)
    if parent.count(os.sep) >= 3:
        parent = ""
    folders.append(os.path.join(parent, f"folder{i:02d}") if parent else f"folder{i:02d}")
count = 0
for i in range(360):
    folder = rng.choice(folders)
    big = i % 90 == 7
    size = rng.randint(3 << 20, 7 << 20) if big else rng.choice([0, 1, 15, 16, 17]) if i % 29 == 0 else rng.randint(1, 48 << 10)
    name = f"file{i:03d}.bin" if i % 17 else f".dot{i:03d}"
    path = os.path.join(root, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))
    count += 1
print(f"   {count} files in {len(folders)} folders")
PY

echo "== starting KVT.exe (listening on every interface)"
for attempt in 1 2 3 4 5; do
  port=$(free_port)
  "$bin/KVT.exe" --root "$work/device" --port "$port" --login "$login" --password-file "$work/password" \
    >"$work/device.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    listening "$port" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$server_pid" 2>/dev/null && listening "$port"; then break; fi
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
done
[ -n "$server_pid" ] || { echo "demo: KVT.exe did not start (see its log)"; exit 1; }
echo "   listening on port $port (pid $server_pid)"

kvt=("$bin/kvt" --address 127.0.0.1 --port "$port" --login "$login" --password-file "$work/password")

hook() { [ -z "${DEMO_HOOK:-}" ] || bash -c "$DEMO_HOOK" hook "$1" "$work"; }

echo "== uploading the tree with kvt"
"${kvt[@]}" --dir "$work/pc" --trace "$work/put-trace.log" put /
hook uploaded

echo "== comparing the device's copy with the sample tree"
if ! (cd "$work" && diff -r -x USER.bin pc device) >"$work/tree.diff" 2>&1; then
  echo "demo: the device's copy differs from the sample tree:"
  head -n 20 "$work/tree.diff" | sed 's/^/   /'
  exit 1
fi
echo "   the device holds the same tree"

echo "== downloading some of the files back"
mapfile -t picks < <(cd "$work/pc" && find . -type f -printf '%s %P\n' | sort -rn | head -4 | cut -d' ' -f2-;
                     cd "$work/pc" && find . -type f -printf '%P\n' | sort | awk 'NR % 45 == 3')
fetched=0
for rel in "${picks[@]}"; do
  "${kvt[@]}" --dir "$work/back" --trace "$work/get-trace.log" --quiet get "$rel"
  fetched=$((fetched + 1))
done
hook downloaded
differ=0
for rel in "${picks[@]}"; do
  if ! (cd "$work" && cmp "pc/$rel" "back/$rel") >>"$work/back.diff" 2>&1; then differ=$((differ + 1)); fi
done
if [ "$differ" -ne 0 ]; then
  echo "demo: $differ of the $fetched downloaded files differ from their originals:"
  head -n 20 "$work/back.diff" | sed 's/^/   /'
  exit 1
fi
echo "   $fetched files fetched, each identical to its original"

echo "== stopping KVT.exe"
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=""

files=$(find "$work/pc" -type f | wc -l)
bytes=$(du -sb "$work/pc" | cut -f1)
echo
echo "Summary: $files files ($((bytes / 1024)) KiB) uploaded to KVT.exe through 127.0.0.1:$port and found identical there;"
echo "         $fetched of them downloaded again and compared byte for byte: all equal."

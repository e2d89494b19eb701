#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine. It runs as
# root; started by another user, it runs itself again through sudo. Safe to
# run again.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    exec sudo -- bash "$(readlink -f "$0")" "$@"
  fi
  echo "setup.sh installs packages: run it as root (there is no sudo here)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# wine32 runs the 32-bit Windows test programs.
dpkg --add-architecture i386
apt-get update -q
# Native builds, sanitizers, clang with libFuzzer, GoogleTest (its sources in
# /usr/src/googletest also build the Windows tests), Google Benchmark;
# qemu-user runs the cipher tests on processors without AVX or AVX2.
apt-get install -y -q --no-install-recommends \
  cmake make g++ clang libclang-rt-14-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libssl-dev openssl python3 util-linux \
  python3-matplotlib \
  g++-mingw-w64-i686 binutils-mingw-w64-i686 qemu-user
# wine with what it recommends: a bare wine may lack parts a prefix needs.
apt-get install -y -q wine wine32:i386

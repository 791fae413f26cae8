#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing the project.
# As root it installs through apt-get; otherwise it prints the command to run and stops.
set -euo pipefail

missing=()
need() { # need PACKAGE TEST...
  local pkg=$1; shift
  if ! "$@" >/dev/null 2>&1; then missing+=("$pkg"); fi
}
has_file() { [ -e "$1" ]; }
has_glob() { compgen -G "$1" >/dev/null; }

need cmake          command -v cmake
need ninja-build    command -v ninja
need g++            command -v g++
need make           command -v make
# nm: the layering check reads the built libraries' symbols (tests/layering.py).
need binutils       command -v nm
# The layering and install checks run on Python, and the tests compare with its codecs,
# decimal, datetime and path modules; the build requires it whenever tests are built.
need python3        command -v python3
need pkg-config     command -v pkg-config
need libicu-dev     has_file /usr/include/unicode/ucnv.h
need libgtest-dev   has_file /usr/include/gtest/gtest.h
need libgmock-dev   has_file /usr/include/gmock/gmock.h
need libbenchmark-dev has_file /usr/include/benchmark/benchmark.h
need iproute2       command -v ip
# The reference of the cipher's tests and benchmark.
need nettle-dev     has_file /usr/include/nettle/twofish.h
# The fuzz build (MORVIK_FUZZ): clang and its libFuzzer runtime.
need clang          command -v clang++
need libclang-rt-14-dev has_glob "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a"

[ ${#missing[@]} -eq 0 ] && exit 0

cmd="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root: apt-get update && $cmd" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
$cmd

#!/usr/bin/env bash
# Installs the Debian packages that building lirvax needs (and, with --test,
# those its tests need; with --fuzz, the clang and libFuzzer runtime that
# make fuzz needs) when they are missing. As root it runs apt-get; as
# another user it prints the command to run and fails.
set -euo pipefail
build=(g++ cmake ninja-build make libncurses-dev)
testing=(clang-format clang-tidy libgtest-dev tmux socat ser2net python3-serial python3-pyte strace dpkg-dev)
# clang 14 on Debian 12; libFuzzer and the sanitizers' runtimes are in
# libclang-rt-14-dev (libclang-rt-dev depends on it).
fuzzing=(clang libclang-rt-14-dev)
wanted=("${build[@]}")
case "${1:-}" in
  --test) wanted+=("${testing[@]}") ;;
  --fuzz) wanted+=("${fuzzing[@]}") ;;
esac
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "lirvax needs these Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq "${missing[@]}"

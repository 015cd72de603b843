#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fuzzers need, where missing.
# Usage: scripts/install-deps.sh [--fuzz] [--peers]
set -euo pipefail
pkgs=(cmake g++ make libexpat1-dev libgtest-dev libgmock-dev googletest libbenchmark-dev pkg-config
  locales-all python3-dev pybind11-dev python3-pybind11 python3-pytest python3-dask
  python3-distributed)
for a in "$@"; do
  case "$a" in
    --fuzz) pkgs+=(clang libclang-rt-14-dev clang-format) ;;
    --peers) pkgs+=(libpugixml-dev libxml2-dev libtinyxml2-dev) ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs everything the builds and tests need on a fresh Debian 12 machine (run as root).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libboost1.81-dev unicode-data libssl-dev libcurl4-openssl-dev
  idn2 python3 openssl
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xdotool imagemagick x11-apps
  osslsigncode
  clang-14 libclang-rt-14-dev
)
# node and npm may come with the machine from another source than Debian's packages, which
# would conflict with them.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A PowerShell grammar for the syntax check of the cleanup script (no PowerShell runs here). The
# packages need no install scripts; they stay in the build folder, never in the repository.
grammar_modules="$(dirname "$0")/../build/tree-sitter"
if [[ ! -f "$grammar_modules/node_modules/tree-sitter-powershell/tree-sitter-powershell.wasm" ]]; then
  mkdir -p "$grammar_modules"
  npm install --ignore-scripts --no-audit --no-fund --prefix "$grammar_modules" \
    web-tree-sitter@0.27.2 tree-sitter-powershell@0.26.4
fi

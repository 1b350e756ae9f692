#!/usr/bin/env bash
# SHA-256 throughput of the identification's hashing next to `openssl speed` in one session: the
# native build (OpenSSL) and, when a cross build is given, the Windows build (bcrypt) under Wine.
#
#   tools/bench/sha256-throughput.sh [NATIVE_BUILD_DIR] [CROSS_BUILD_DIR] [PREFIX]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
native="$(cd "${1:-$here/build/linux}" && pwd)"
"$native/bench/sha256_throughput" | sed 's/^/native (OpenSSL): /'
if [[ -n ${2:-} ]]; then
  cross="$(cd "$2" && pwd)"
  source "$here/tools/wine/wine-prefix.sh"
  odd_wine_use_prefix "$(realpath -m "${3:-$cross/bench-prefix}")"
  odd_wine_ensure_prefix
  odd_wine_start_session
  wine "$cross/bench/sha256_throughput.exe" | tr -d '\r' | sed 's/^/Wine (bcrypt): /'
fi
echo "openssl speed -seconds 3 sha256:"
openssl speed -seconds 3 sha256 2>/dev/null | tail -2

#!/usr/bin/env bash
# Builds every preset and passes every test: the native tests on the simulated machine (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), the Windows tests and Wine checks under Wine,
# the fuzz targets for a bounded time, and the formatting check. Run tools/setup.sh first on a
# fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/check-format.sh
for preset in linux linux-asan windows; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The fuzz targets: each for FUZZ_SECONDS (default 20), a few at once; any finding fails.
echo "=== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bash tests/fuzz/run-fuzzers.sh build/fuzz

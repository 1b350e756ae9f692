#!/usr/bin/env bash
# Configures and builds only the Windows program for the test server at localhost:PORT, with the
# same toolchain and build type as the build that runs the checks.
#   build-receipt-program.sh SOURCE BUILD TOOLCHAIN BUILD_TYPE PORT CORES
set -euo pipefail
source=$1 build=$2 toolchain=$3 build_type=$4 port=$5 cores=$6
# A shared machine gets no more than six jobs from here.
((cores > 6)) && cores=6
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE="$build_type" -DBUILD_TESTING=ON -DODD_MANAGEMENT_HOST=localhost \
  -DODD_MANAGEMENT_HOST_ASCII=localhost -DODD_MANAGEMENT_PORT="$port" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target odd_windows_program -- -j"$cores"

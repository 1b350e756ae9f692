#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix: run-in-prefix.sh PREFIX PROGRAM [ARGS...]
# The cross build's tests run through this (CMAKE_CROSSCOMPILING_EMULATOR). Test discovery runs it
# before the session fixture, so the prefix and the session are also made here when missing.
set -euo pipefail
source "$(dirname "$0")/wine-prefix.sh"
odd_wine_use_prefix "$1"
shift
odd_wine_ensure_prefix
odd_wine_start_session
exec wine "$@"

#!/usr/bin/env bash
# The tests' Wine session: prefix-session.sh start|stop PREFIX
#   start  creates the prefix if it is missing and starts a persistent server with its helpers
#   stop   ends that prefix's server (and with it every Wine process of that prefix)
set -euo pipefail
source "$(dirname "$0")/wine-prefix.sh"
odd_wine_use_prefix "$2"
case "$1" in
  start)
    started=$SECONDS
    odd_wine_ensure_prefix
    odd_wine_start_session
    echo "Wine session ready in $WINEPREFIX after $((SECONDS - started)) s"
    ;;
  stop)
    odd_wine_stop_session
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# The real program under Wine with the product's service registered and one of its programs
# running: the running program is terminated before the files go, and the service, whose program
# path Wine cannot confirm, is reported and left in place. The seeded files go as without them.
#   check-services.sh HARNESS PROGRAM CHILD PREFIX ARTEFACTS
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/seeded-tree.sh"
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 program=$2 child=$3 prefix=$4 artefacts=$5
source "$here/../../tools/wine/wine-prefix.sh"
title="Ostrel Dizuza Davev entfernen"
status='C:\Program Files\Velmorant\Velmorant-Status.exe'
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}
tree() { seeded_tree "$prefix"; }
lines() { tr -d '\r' <"$artefacts/stdout"; }
service_query() { wine sc query Velmorant </dev/null 2>&1 | tr -d '\r'; }

mkdir -p "$artefacts"
"$here/seed-product.sh" "$prefix"
odd_wine_use_prefix "$prefix"
# A reused prefix may hold the service from an earlier run.
wine sc delete Velmorant </dev/null >/dev/null 2>&1 || true
wine sc create Velmorant binPath= '"C:\Program Files\Velmorant\Velmorant.exe" --service' \
  </dev/null >"$artefacts/sc-create.txt" 2>&1 || fail "sc create: $(cat "$artefacts/sc-create.txt")"
service_query | grep -q "SERVICE_NAME: Velmorant" || fail "the service was not created"
tree >"$artefacts/before.txt"

"$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 120 \
  --background "$child out started sleep 600000" --background-from "$status" \
  --answer "$title=y" --answer "$title=Return" "$program" || fail "harness failed"

[[ $(cat "$artefacts/background-state" 2>/dev/null) == ended ]] ||
  fail "the running Velmorant-Status.exe was not terminated"
# Wine 8 answers QueryServiceConfig2W at the levels that name a service's program
# (SERVICE_CONFIG_DELAYED_AUTO_START_INFO and SERVICE_CONFIG_SERVICE_SID_INFO) with
# ERROR_INVALID_LEVEL, so the program cannot confirm the service's path and must keep the
# service: its deletion can only be seen on Windows.
lines | grep -qxF "Dienst Velmorant: Programmpfad nicht bestätigt" ||
  fail "no unconfirmed-path line for the service in '$(lines)'"
service_query | grep -q "SERVICE_NAME: Velmorant" || fail "the service is gone"
odd_wine_stop_session

tree >"$artefacts/after.txt"
check_product_removed "$artefacts" || fail "other files than the product's changed"
[[ ! -e "$prefix/drive_c/Program Files/Velmorant" ]] ||
  fail "Program Files/Velmorant is still there: $(ls "$prefix/drive_c/Program Files/Velmorant")"

((failed == 0)) && echo "ok: running program terminated, service reported and kept, product files removed"
exit "$failed"

#!/usr/bin/env bash
# The real program under Wine on a seeded product with the product's Windows Update policy:
#   managed   backup and state in mode "disabled", NoAutoUpdate = 1 in HKLM, a third file beside
#             them: Wine synthesises every owner as the Wine user, so the ownership proof fails and
#             everything stays (value, files, folder), with the refusal in the output;
#   busy      the same, with a stand-in agent holding the policy mutex for 5 s: "in Benutzung";
#   absent    no policy folder: the stage succeeds and the product's files go as without it.
#   check-policy.sh HARNESS PROGRAM AGENT PREFIX ARTEFACTS
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/seeded-tree.sh"
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 program=$2 agent=$3 prefix=$4 artefacts=$5
source "$here/../../tools/wine/wine-prefix.sh"
title="Ostrel Dizuza Davev entfernen"
au='HKLM\SOFTWARE\Policies\Microsoft\Windows\WindowsUpdate\AU'
kept="Windows-Update-Richtliniensicherung bleibt zur Prüfung erhalten: "
failed=0
fail() {
  echo "FAIL ($1): $2"
  failed=1
}
lines() { tr -d '\r' <"$1/stdout"; }
policy="$prefix/drive_c/ProgramData/Velmorant/update-policy"
policy_files=(windows-update-policy-backup.json windows-update-policy-state.json agent.log)

seed() {  # with-policy|without-policy
  "$here/seed-product.sh" "$prefix"
  odd_wine_use_prefix "$prefix"
  rm -rf "$policy"
  wine reg delete "$au" /v NoAutoUpdate /f /reg:64 </dev/null >/dev/null 2>&1 || true
  if [[ $1 == with-policy ]]; then
    mkdir -p "$policy"
    printf '%s' '{"Version":1,"Values":{"NoAutoUpdate":{"Exists":false,"Kind":0,"Value":0},"AUOptions":{"Exists":false,"Kind":0,"Value":0}}}' \
      >"$policy/windows-update-policy-backup.json"
    printf '%s' '{"Version":1,"Mode":"disabled"}' >"$policy/windows-update-policy-state.json"
    printf '%s' 'agent log' >"$policy/agent.log"
    wine reg add "$au" /v NoAutoUpdate /t REG_DWORD /d 1 /f /reg:64 </dev/null >/dev/null 2>&1
  fi
  wineserver -w
}
no_auto_update() {
  odd_wine_use_prefix "$prefix"
  wine reg query "$au" /v NoAutoUpdate /reg:64 </dev/null 2>/dev/null | tr -d '\r' |
    grep -q 'NoAutoUpdate.*REG_DWORD.*0x1'
}
policy_kept() {  # CASE
  no_auto_update || fail "$1" "NoAutoUpdate is gone"
  local file
  for file in "${policy_files[@]}"; do
    [[ -f $policy/$file ]] || fail "$1" "the policy file $file is gone"
  done
}
run() {  # CASE [HARNESS OPTIONS...]
  local case=$1
  shift
  mkdir -p "$artefacts/$case"
  seeded_tree "$prefix" >"$artefacts/$case/before.txt"
  "$harness" --prefix "$prefix" --artefacts "$artefacts/$case" --timeout 120 "$@" \
    --answer "$title=y" --answer "$title=Return" "$program" || fail "$case" "harness failed"
  seeded_tree "$prefix" >"$artefacts/$case/after.txt"
}

seed with-policy
run managed
lines "$artefacts/managed" | grep -qx "${kept}Richtliniensicherung hat keinen bestätigten administrativen Eigentümer: C:\\\\ProgramData\\\\Velmorant" ||
  fail managed "no ownership refusal in '$(lines "$artefacts/managed")'"
policy_kept managed
check_product_removed "$artefacts/managed" || fail managed "other files than the product's changed"

seed with-policy
run busy --background "$agent Global\\Velmorant.WindowsUpdatePolicy.v1 5000"
[[ $(head -1 "$artefacts/busy/background-stdout" | tr -d '\r') == held ]] ||
  fail busy "the agent did not hold the mutex"
lines "$artefacts/busy" | grep -qx "${kept}Richtliniensicherung ist noch in Benutzung" ||
  fail busy "no refusal for the held mutex in '$(lines "$artefacts/busy")'"
policy_kept busy
check_product_removed "$artefacts/busy" || fail busy "other files than the product's changed"

seed without-policy
run absent
lines "$artefacts/absent" | grep -q "Richtliniensicherung" &&
  fail absent "the policy stage reported '$(lines "$artefacts/absent" | grep Richtliniensicherung)'"
lines "$artefacts/absent" | grep -qx "Lokale Richtlinien, Installation und Profildaten werden geprüft …" ||
  fail absent "the policy stage was not reached"
check_product_removed "$artefacts/absent" || fail absent "other files than the product's changed"

((failed == 0)) && echo "ok: ownership refused and everything kept, a held mutex refused, no policy folder left the run as it was"
exit "$failed"

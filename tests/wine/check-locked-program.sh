#!/usr/bin/env bash
# The real program under Wine on a prefix with the product installed, while a helper process holds
# Velmorant.exe open without delete sharing for the whole run. Every removal pass is refused with
# a sharing violation, and the quarantine's ownership proof refuses the file too (Wine reports the
# Wine user as every file's owner): the file stays in place under its own name with its bytes, no
# pending file appears, the refusal is reported, and the run does not end with 0.
#   check-locked-program.sh HARNESS PROGRAM HOLD_FILE PREFIX ARTEFACTS
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/seeded-tree.sh"
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 program=$2 hold=$3 prefix=$4 artefacts=$5
title="Ostrel Dizuza Davev entfernen"
owner_text="Richtliniensicherung hat keinen bestätigten administrativen Eigentümer: C:\\Program Files"
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}
lines() { tr -d '\r' <"$artefacts/stdout"; }

mkdir -p "$artefacts"
"$here/seed-product.sh" "$prefix"
c="$prefix/drive_c"
before=$(sha256sum "$c/Program Files/Velmorant/Velmorant.exe")
"$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 150 \
  --background "$hold %ProgramFiles%\\Velmorant\\Velmorant.exe 170000" \
  --answer "$title=y" --answer "$title=Return" "$program" || fail "harness failed"
[[ $(head -1 "$artefacts/background-stdout" | tr -d '\r') == held ]] ||
  fail "the helper did not hold the file: $(cat "$artefacts/background-stdout")"
[[ $(cat "$artefacts/background-state") == running ]] || fail "the helper ended before the run"
code=$(cat "$artefacts/exit-code")
[[ $code != 0 && $code != 5 ]] || fail "exit code $code"
[[ $(sha256sum "$c/Program Files/Velmorant/Velmorant.exe") == "$before" ]] ||
  fail "Velmorant.exe is not in place with its bytes"
pending=$(find "$c/Program Files" "$c/Program Files (x86)" -maxdepth 1 -name 'Velmorant-Entfernung-*' 2>/dev/null)
[[ -z $pending ]] || fail "pending files appeared: $pending"
lines | grep -qxF "$owner_text" || fail "the ownership refusal is not reported: '$(lines)'"
lines | grep -q "Velmorant.exe kann nicht gelöscht werden: " ||
  fail "the refused deletion is not reported: '$(lines)'"
source "$here/../../tools/wine/wine-prefix.sh"
odd_wine_use_prefix "$prefix"
odd_wine_stop_session

((failed == 0)) && echo "ok: exit code $code, Velmorant.exe in place, no pending file, refusals reported"
exit "$failed"

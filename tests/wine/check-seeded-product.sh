#!/usr/bin/env bash
# The real program under Wine on a prefix with the product installed: with the theft lock set it
# refuses (exit code 4, the guard's text in the warning box); without it the run gets past the
# guard, discovery and plan and removes exactly the product's files. The seeded files are
# compared before and after.
#   check-seeded-product.sh HARNESS PROGRAM PREFIX ARTEFACTS
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/seeded-tree.sh"
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 program=$2 prefix=$3 artefacts=$4
title="Ostrel Dizuza Davev entfernen"
guard_text="Der Ostrel-Diebstahlschutz ist aktiv. Geben Sie das Gerät zuerst in der Ostrel-Verwaltung frei."
failed=0
fail() {
  echo "FAIL ($1): $2"
  failed=1
}
tree() { seeded_tree "$prefix"; }
lines() { tr -d '\r' <"$1/stdout"; }

locked="$artefacts/theft-lock"
mkdir -p "$locked"
"$here/seed-product.sh" "$prefix" --theft-lock
tree >"$locked/before.txt"
"$harness" --prefix "$prefix" --artefacts "$locked" --timeout 120 \
  --answer "$title=y" --answer "$title=Return" "$program" || fail theft-lock "harness failed"
[[ $(cat "$locked/exit-code") == 4 ]] || fail theft-lock "exit code $(cat "$locked/exit-code")"
[[ $(lines "$locked") == "Ostrel Dizuza Davev wird entfernt …"$'\n'"$guard_text" ]] ||
  fail theft-lock "output '$(lines "$locked")'"
[[ -f $locked/box-2.png ]] || fail theft-lock "no screenshot of the warning box"
tree >"$locked/after.txt"
diff -u "$locked/before.txt" "$locked/after.txt" || fail theft-lock "the seeded files changed"

open="$artefacts/unlocked"
mkdir -p "$open"
"$here/seed-product.sh" "$prefix"
tree >"$open/before.txt"
"$harness" --prefix "$prefix" --artefacts "$open" --timeout 120 \
  --answer "$title=y" --answer "$title=Return" "$program" || fail unlocked "harness failed"
lines "$open" | grep -qx "Ostrel-Dienste und zugehörige Programme werden beendet …" ||
  fail unlocked "the service stage was not reached: '$(lines "$open")'"
lines "$open" | grep -q "Diebstahlschutz" && fail unlocked "the guard refused without a theft lock"
tree >"$open/after.txt"
check_product_removed "$open" || fail unlocked "other files than the product's changed"
for folder in "Program Files/Velmorant" "ProgramData/Velmorant-Uninstall" \
  "users/$(id -un)/AppData/Local/ostrel-dizuza-davev-1" \
  "users/$(id -un)/AppData/Roaming/Ostrel Dizuza Davev"; do
  [[ ! -e "$prefix/drive_c/$folder" ]] || fail unlocked "the folder $folder is still there"
done

((failed == 0)) && echo "ok: theft lock refused with exit code 4, unlocked run removed exactly the product's files"
exit "$failed"

#!/usr/bin/env bash
# A whole removal under Wine that has nothing to leave: the seeded unified installation with its
# registrations in the machine hive and the signed-in user's hive, one of its programs running,
# Windows PowerShell answered by the stand-in as on a PC without the product's tasks or rules, no
# policy folder, no product service and no enrollment. The run must end with exit code 0 and the
# success box, and exactly the product's files and registrations are gone.
#   check-whole-run.sh HARNESS PROGRAM CHILD STAND_IN PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/seeded-tree.sh"
source "$here/../../tools/wine/wine-prefix.sh"
harness=$1 program=$2 child=$3 stand_in=$4 prefix=$5 artefacts=$6
title="Ostrel Dizuza Davev entfernen"
running='C:\Program Files\Velmorant\Velmorant-Status.exe'
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}
tree() { seeded_tree "$prefix"; }
lines() { tr -d '\r' <"$artefacts/stdout"; }
present() { wine reg query "$1" </dev/null >/dev/null 2>&1; }

mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
"$here/seed-product.sh" "$prefix" --unified
odd_wine_use_prefix "$prefix"
c="$prefix/drive_c"
profile=$(id -un)
# The seeding's lookalikes that the program rightly reports (an incomplete handler key, an
# uninstall entry that starts another vendor's program) would make this run end with 1: they have
# their own check. Enrolment-free, so that no receipt is due.
wine reg delete 'HKU\S-1-5-21-0-0-0-1000\Software\Classes\ostrelremote' /f </dev/null >/dev/null 2>&1
wine reg delete 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel Dizuza Davev' \
  /f </dev/null >/dev/null 2>&1
printf '{}' >"$c/ProgramData/Velmorant/monitor.json"
rm -rf "$c/ProgramData/Velmorant/update-policy"
place="$c/windows/system32/WindowsPowerShell/v1.0"
mkdir -p "$place"
cp "$stand_in" "$place/powershell.exe"
printf 'exit 0' >"$place/mode.txt"
wineserver -w
tree >"$artefacts/before.txt"

gone=(
  'HKLM\Software\Classes\ostrelremote'
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel Dizuza Davev'
  'HKU\S-1-5-21-0-0-0-1000\Software\Classes\ostreltech'
  'HKU\S-1-5-21-0-0-0-1000\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmorant-Techniker'
)
kept=('HKLM\Software\Classes\ostrelremote-tool' 'HKLM\SOFTWARE\Velmorant')
for key in "${gone[@]}" "${kept[@]}"; do present "$key" || fail "not seeded: $key"; done

started=$SECONDS
"$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 120 \
  --background "$child out started sleep 600000" --background-from "$running" \
  --answer "$title=y" --answer "$title=Return" "$program" || fail "harness failed"
echo "whole run took $((SECONDS - started)) s" | tee "$artefacts/timing.txt"

[[ $(cat "$artefacts/exit-code") == 0 ]] ||
  fail "exit code $(cat "$artefacts/exit-code"), output: $(lines)"
[[ $(lines | tail -1) == "Die geprüften lokalen Ostrel-Komponenten sind entfernt." ]] ||
  fail "last line '$(lines | tail -1)'"
[[ -f $artefacts/box-2.png ]] || fail "no screenshot of the success box"
[[ $(cat "$artefacts/background-state" 2>/dev/null) == ended ]] ||
  fail "the running Velmorant-Status.exe was not terminated"
[[ -f $place/script.ps1 ]] || fail "Windows PowerShell was not asked to run the cleanup script"

for key in "${gone[@]}"; do present "$key" && fail "still there: $key"; done
for key in "${kept[@]}"; do present "$key" || fail "gone: $key"; done
run_key='Microsoft\Windows\CurrentVersion\Run'
for value in 'HKLM\Software|VelmorantRemoteStatus' 'HKU\S-1-5-21-0-0-0-1000\Software|VelmorantRemoteStatus' \
  'HKU\S-1-5-21-0-0-0-1000\Software|VelmorantTechniker'; do
  wine reg query "${value%|*}\\$run_key" /v "${value#*|}" </dev/null >/dev/null 2>&1 &&
    fail "Run value still there: $value"
done
for value in 'HKLM\Software|KelvaraUpdate' 'HKU\S-1-5-21-0-0-0-1000\Software|TarnwickSync'; do
  wine reg query "${value%|*}\\$run_key" /v "${value#*|}" </dev/null >/dev/null 2>&1 ||
    fail "another program's Run value is gone: $value"
done
odd_wine_stop_session

tree >"$artefacts/after.txt"
# The unified installation takes the technician app and its marker along with the standard items.
grep -vxF -f "$artefacts/after.txt" "$artefacts/before.txt" | sed 's/^[0-9a-f]*  //' |
  LC_ALL=C sort >"$artefacts/removed.txt"
grep -vxF -f "$artefacts/before.txt" "$artefacts/after.txt" >"$artefacts/added.txt" || true
LC_ALL=C sort >"$artefacts/expected-removed.txt" <<LIST
Program Files/Velmorant/Velmorant-Monitor.exe
Program Files/Velmorant/Velmorant.exe
Program Files/Velmorant/unified-service-v1.enabled
ProgramData/Velmorant-Uninstall/0123456789abcdef0123456789abcdef/uninstall.ps1
ProgramData/Velmorant/monitor.json
users/Public/Desktop/Ostrel Dizuza Davev.lnk
users/$profile/AppData/Local/Programs/Velmorant-Techniker/Velmorant-Techniker.exe
users/$profile/AppData/Local/ostrel-dizuza-davev-1/Velmorant-DizuzaDavev.exe
users/$profile/AppData/Roaming/Ostrel Dizuza Davev/settings.json
LIST
diff -u "$artefacts/expected-removed.txt" "$artefacts/removed.txt" || fail "other files than the product's went"
[[ -s $artefacts/added.txt ]] && fail "files appeared or changed: $(cat "$artefacts/added.txt")"
[[ ! -e "$c/Program Files/Velmorant" ]] || fail "Program Files/Velmorant is still there"

((failed == 0)) && echo "ok: whole run ended with exit code 0, exactly the product's files and registrations went"
exit "$failed"

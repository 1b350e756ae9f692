# Shared by the Wine checks of a whole removal (sourced, not run): the seeded unified installation
# with its registrations in the machine hive and the signed-in user's hive, one of its programs
# running, Windows PowerShell answered by the stand-in as on a PC without the product's tasks or
# rules, no policy folder and no product service; then the run and what it must have changed.
whole_run_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$whole_run_here/seeded-tree.sh"
source "$whole_run_here/../../tools/wine/wine-prefix.sh"

whole_run_title="Ostrel Dizuza Davev entfernen"
whole_run_failures=0
fail() {
  echo "FAIL: $1"
  whole_run_failures=$((whole_run_failures + 1))
}
whole_run_present() { wine reg query "$1" </dev/null >/dev/null 2>&1; }
whole_run_lines() { tr -d '\r' <"$1/stdout"; }

whole_run_gone=(
  'HKLM\Software\Classes\ostrelremote'
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel Dizuza Davev'
  'HKU\S-1-5-21-0-0-0-1000\Software\Classes\ostreltech'
  'HKU\S-1-5-21-0-0-0-1000\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmorant-Techniker'
)
whole_run_kept=('HKLM\Software\Classes\ostrelremote-tool' 'HKLM\SOFTWARE\Velmorant')

# Seeds PREFIX (reused prefixes start from the same state), writes MONITOR as the product's
# monitor.json and records the seeded tree in ARTEFACTS/before.txt.
whole_run_seed() {  # PREFIX STAND_IN MONITOR ARTEFACTS
  local prefix=$1 stand_in=$2 monitor=$3 artefacts=$4
  "$whole_run_here/seed-product.sh" "$prefix" --unified
  odd_wine_use_prefix "$prefix"
  local c="$prefix/drive_c"
  # The seeding's lookalikes that the program rightly reports (an incomplete handler key, an
  # uninstall entry that starts another vendor's program) would make this run end with 1: they
  # have their own check.
  wine reg delete 'HKU\S-1-5-21-0-0-0-1000\Software\Classes\ostrelremote' /f </dev/null >/dev/null 2>&1
  wine reg delete 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel Dizuza Davev' \
    /f </dev/null >/dev/null 2>&1
  printf '%s' "$monitor" >"$c/ProgramData/Velmorant/monitor.json"
  rm -rf "$c/ProgramData/Velmorant/update-policy"
  whole_run_place="$c/windows/system32/WindowsPowerShell/v1.0"
  mkdir -p "$whole_run_place"
  rm -f "$whole_run_place/script.ps1"
  cp "$stand_in" "$whole_run_place/powershell.exe"
  printf 'exit 0' >"$whole_run_place/mode.txt"
  wineserver -w
  seeded_tree "$prefix" >"$artefacts/before.txt"
  local key
  for key in "${whole_run_gone[@]}" "${whole_run_kept[@]}"; do
    whole_run_present "$key" || fail "not seeded: $key"
  done
}

# The run as the user starts it, confirmed with Yes, its outcome box closed with Return; its wall
# time goes to ARTEFACTS/timing.txt.
whole_run_execute() {  # HARNESS PROGRAM CHILD PREFIX ARTEFACTS
  local harness=$1 program=$2 child=$3 prefix=$4 artefacts=$5 started=$SECONDS
  "$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 120 \
    --background "$child out started sleep 600000" \
    --background-from 'C:\Program Files\Velmorant\Velmorant-Status.exe' \
    --answer "$whole_run_title=y" --answer "$whole_run_title=Return" "$program" || fail "harness failed"
  echo "whole run took $((SECONDS - started)) s" | tee "$artefacts/timing.txt"
}

# The run as a deployment tool starts it: `--unattended`, no display at all, nobody to answer.
whole_run_execute_unattended() {  # HARNESS PROGRAM CHILD PREFIX ARTEFACTS
  local harness=$1 program=$2 child=$3 prefix=$4 artefacts=$5 started=$SECONDS
  "$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 120 --no-display --winediag \
    --background "$child out started sleep 600000" \
    --background-from 'C:\Program Files\Velmorant\Velmorant-Status.exe' \
    "$program" --unattended || fail "harness failed"
  echo "whole run took $((SECONDS - started)) s" | tee "$artefacts/timing.txt"
}

# After the run: the exit code, the worker's verdict line, the outcome box (unless BOX is "none"),
# and that exactly the product's files, registrations and Run values went. Ends the prefix's
# session.
whole_run_check() {  # PREFIX ARTEFACTS EXIT_CODE LAST_LINE [BOX]
  local prefix=$1 artefacts=$2 want_code=$3 want_line=$4 box=${5:-box}
  [[ $(cat "$artefacts/exit-code") == "$want_code" ]] ||
    fail "exit code $(cat "$artefacts/exit-code"), want $want_code, output: $(whole_run_lines "$artefacts")"
  [[ $(whole_run_lines "$artefacts" | tail -1) == "$want_line" ]] ||
    fail "last line '$(whole_run_lines "$artefacts" | tail -1)', want '$want_line'"
  [[ $box == none || -f $artefacts/box-2.png ]] || fail "no screenshot of the outcome box"
  whole_run_check_removal "$prefix" "$artefacts"
}

# What any run that went to its end must have changed in PREFIX, whatever its launcher showed:
# the running product program ended, the cleanup script was run, and exactly the product's files,
# registrations and Run values went. Ends the prefix's session.
whole_run_check_removal() {  # PREFIX ARTEFACTS
  local prefix=$1 artefacts=$2 key value
  [[ $(cat "$artefacts/background-state" 2>/dev/null) == ended ]] ||
    fail "the running Velmorant-Status.exe was not terminated"
  [[ -f $whole_run_place/script.ps1 ]] || fail "Windows PowerShell was not asked to run the cleanup script"

  for key in "${whole_run_gone[@]}"; do whole_run_present "$key" && fail "still there: $key"; done
  for key in "${whole_run_kept[@]}"; do whole_run_present "$key" || fail "gone: $key"; done
  local run_key='Microsoft\Windows\CurrentVersion\Run'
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

  seeded_tree "$prefix" >"$artefacts/after.txt"
  # The unified installation takes the technician app and its marker along with the standard items.
  local profile
  profile=$(id -un)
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
users/$profile/AppData/Local/Velmorant Zadazirorid/claims/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
users/$profile/AppData/Local/ostrel-dizuza-davev-1/Velmorant-DizuzaDavev.exe
users/$profile/AppData/Roaming/Ostrel Dizuza Davev/settings.json
LIST
  diff -u "$artefacts/expected-removed.txt" "$artefacts/removed.txt" || fail "other files than the product's went"
  [[ -s $artefacts/added.txt ]] && fail "files appeared or changed: $(cat "$artefacts/added.txt")"
  [[ ! -e "$prefix/drive_c/Program Files/Velmorant" ]] || fail "Program Files/Velmorant is still there"
}

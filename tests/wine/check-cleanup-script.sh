#!/usr/bin/env bash
# The scheduler and firewall stage of the real program under Wine, with a stand-in for Windows
# PowerShell at its place in the system directory: the stand-in records its command line,
# environment, working directory and standard input, and answers with exit code 0, with exit
# code 1 and issue lines, or not at all. A profile folder named with "$", backticks, "'", ";" and
# "ü" reaches it only as JSON data, while the decoded script stays the script file.
#   check-cleanup-script.sh HARNESS PROGRAM STAND_IN SCRIPT PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/wine/wine-prefix.sh"
harness=$1 program=$2 stand_in=$3 script=$4 prefix=$5 artefacts=$6
title="Ostrel Dizuza Davev entfernen"
limit_text="Zeitlimit für die Prüfung von Aufgabenplanung und Firewall erreicht"
failed=0
fail() {
  echo "FAIL ($1): $2"
  failed=1
}
lines() { tr -d '\r' <"$1/stdout"; }

odd_wine_use_prefix "$prefix"
place="$prefix/drive_c/windows/system32/WindowsPowerShell/v1.0"
records=(command-line.txt environment.txt cwd.txt stdin.bin script.ps1 heartbeat.txt)
odd_name="Jürgen \$x \`y\` 'z'; (1)"

run() {  # name mode
  local name=$1 mode=$2 out="$artefacts/$1"
  mkdir -p "$out"
  "$here/seed-product.sh" "$prefix"
  # A second profile whose folder name PowerShell would read as code: only the JSON carries it.
  local odd="$prefix/drive_c/users/$odd_name/AppData/Local/ostrel-dizuza-davev-1"
  mkdir -p "$odd"
  printf 'MZ runtime' >"$odd/Velmorant-DizuzaDavev.exe"
  python3 - "$out/profile.reg" "$odd_name" <<'PY'
import sys
text = ("Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"
        "S-1-5-21-0-0-0-1077]\r\n"
        "\"ProfileImagePath\"=\"C:\\\\users\\\\" + sys.argv[2] + "\"\r\n")
open(sys.argv[1], "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
PY
  (cd "$out" && wine regedit /s profile.reg </dev/null >/dev/null 2>&1)
  wineserver -w
  mkdir -p "$place"
  cp "$stand_in" "$place/powershell.exe"
  (cd "$place" && rm -f "${records[@]}")
  printf '%s' "$mode" >"$place/mode.txt"
  local started=$SECONDS
  "$harness" --prefix "$prefix" --artefacts "$out" --timeout 200 \
    --answer "$title=y" --answer "$title=Return" "$program" || fail "$name" "harness failed"
  echo "$name: run took $((SECONDS - started)) s" | tee "$out/timing.txt"
  for record in "${records[@]}"; do
    if [[ -f $place/$record ]]; then cp "$place/$record" "$out/$record"; fi
  done
}

check_call() {  # name
  local name=$1 out="$artefacts/$1"
  if cmp -s "$script" "$out/script.ps1"; then
    echo "$name: decoded -EncodedCommand text equals $(basename "$script") byte for byte ($(wc -c <"$script") bytes)"
  else
    fail "$name" "the decoded script differs from the script file"
  fi
  local expected_line='C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe -NoLogo -NoProfile -NonInteractive -EncodedCommand '
  local line
  line=$(cat "$out/command-line.txt")
  [[ ${line,,} == "${expected_line,,}"* ]] || fail "$name" "command line '${line:0:120}'"
  [[ $(tr -d '\r' <"$out/cwd.txt") == 'C:\windows\system32\WindowsPowerShell\v1.0' ]] ||
    fail "$name" "working directory '$(cat "$out/cwd.txt")'"
  # Exactly the four variables. Wine puts its own WINE* variables and SystemDrive into every
  # process it starts (Windows does not), so those are left out of the comparison; any variable
  # of the worker's own environment (TEMP, USERNAME, ProgramFiles, ...) would still show.
  grep -v -e '^WINE' -e '^SystemDrive=' "$out/environment.txt" | sort -f >"$out/environment-sorted.txt"
  printf '%s\n' 'PATH=C:\windows\system32;C:\windows' \
    'PSModulePath=C:\windows\system32\WindowsPowerShell\v1.0\Modules' \
    'SystemRoot=C:\windows' 'WINDIR=C:\windows' | sort -f >"$out/environment-expected.txt"
  diff -u "$out/environment-expected.txt" "$out/environment-sorted.txt" >/dev/null ||
    fail "$name" "environment: $(tr '\n' ' ' <"$out/environment.txt")"
  LC_ALL=C grep -q '[^ -~]' "$out/stdin.bin" && fail "$name" "the JSON input is not ASCII only"
  python3 - "$out/stdin.bin" <<'PY' || fail "$name" "the JSON input lacks the product's images"
import json, sys
images = json.load(open(sys.argv[1], encoding="ascii"))["images"]
wanted = {r"C:\Program Files\Velmorant\Velmorant.exe", r"C:\ProgramData\Velmorant\Velmorant-Monitor.exe",
          "C:\\users\\J\u00fcrgen $x `y` 'z'; (1)\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe"}
lower = {i.lower() for i in images}
missing = [w for w in wanted if w.lower() not in lower]
print("images:", images)
print("missing:", missing)
sys.exit(1 if missing else 0)
PY
}

run success "exit 0"
check_call success
lines "$artefacts/success" | grep -q "Aufgabenplanung/Firewall\|$limit_text" &&
  fail success "the stage reported '$(lines "$artefacts/success" | grep "Aufgabenplanung")'"

run issues "exit 1"
check_call issues
lines "$artefacts/issues" | grep -qx "Aufgabenplanung/Firewall: Aufgabenplanung: Aufgabe noch registriert: Velmorant-Agent-Update" ||
  fail issues "no issue line: '$(lines "$artefacts/issues")'"
lines "$artefacts/issues" | grep -qx "Firewall: Ein anderes Programm verwendet denselben Regelnamen: Velmorant (exit status 1)" ||
  fail issues "no exit status line"

run hang "hang"
check_call hang
lines "$artefacts/hang" | grep -qx "$limit_text" || fail hang "no time-limit line: '$(lines "$artefacts/hang")'"
# The stand-in was terminated: its heartbeat stands still, and it had lived until about the 28 s
# deadline (less its own start-up), not been cut short.
beat=$(cat "$place/heartbeat.txt" 2>/dev/null || echo 0)
sleep 1
[[ $(cat "$place/heartbeat.txt" 2>/dev/null || echo 0) == "$beat" ]] || fail hang "the stand-in still runs"
((beat >= 20000)) || fail hang "the stand-in ended after only $beat ms"
echo "hang: the stand-in ran $beat ms until it was terminated"
rm -f "$place/powershell.exe"

((failed == 0)) && echo "ok: exact command line, environment, ASCII JSON input and the three outcomes"
exit "$failed"

#!/usr/bin/env bash
# The real program started the way careless parents and odd places start it: without usable
# standard handles, with its output going into a pipe that is full or has no reader, from a folder
# whose path is 250 characters long and not ASCII, and twice at once. Each launch must end by
# itself with its outcome box and exit code; the helper reads every box's text, answers it, and
# reports a launch that does not end within its limit as hanging.
#   check-bad-launch.sh HARNESS PROGRAM BAD_LAUNCH STAND_IN PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/wine/wine-prefix.sh"
harness=$1 program=$2 bad_launch=$3 stand_in=$4 prefix=$5 artefacts=$6
title="Ostrel Dizuza Davev entfernen"
mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
odd_wine_use_prefix "$prefix"
odd_wine_ensure_prefix
c="$prefix/drive_c"

confirmation='Ostrel Dizuza Davev auf diesem PC entfernen?\n\nLaufende Ostrel-Verbindungen einschließlich der Windows-Zadazirorid werden beendet. Lokale Ostrel-Dienste, Anmeldedaten und Programme für diese Installation werden entfernt. Bei gemeinsamer Installation umfasst das die Techniker-App. Windows Update kann weiterlaufen.'
success='Die geprüften lokalen Ostrel-Dienste, Programm- und Profildaten sind entfernt. Sie können dieses heruntergeladene Deinstallationsprogramm jetzt löschen.'
failure='Entfernung noch nicht vollständig bestätigt. Schließen Sie offene Fenster und führen Sie das Programm nach einem regulären Neustart erneut aus.\n\n'
busy='Ostrel Dizuza Davev wird entfernt …\nEine Entfernung läuft bereits. Bitte deren Ergebnis abwarten.'

# The program in a folder of its own on C:, and in a folder whose path is 250 characters long,
# with umlauts, ß, Greek and Chinese letters and blanks (no component over 255 bytes, as Linux
# needs). There it is once under a short name, so that its own path stays within MAX_PATH, and
# once under its full name, 284 characters.
long='C:\Entferner-Prüfung-äöüß-0\Ελληνικός-φάκελος-δοκιμής-1\中文测试文件夹路径-2\Größere Straße mit Maßen-3\Entferner-Prüfung-äöüß-4\Ελληνικός-φάκελος-δοκιμής-5\中文测试文件夹路径-6\Größere Straße mit Maßen-7\Entferner-Prüfung-äöüß-8\Ελληνικός-φάκελος-δοκιμής-9\ßßßßßßßßßß'
((${#long} == 250)) || { echo "FAIL: the long folder has ${#long} characters"; exit 1; }
name=$(basename "$program")
place="$c/odd-bad-launch"
long_unix="$c/$(printf '%s' "${long:3}" | tr '\\' /)"
power_shell="$c/windows/system32/WindowsPowerShell/v1.0"
restore() {
  rm -rf "$place" "$c/Entferner-Prüfung-äöüß-0"
  if [[ -f $power_shell/powershell.exe.odd-original ]]; then
    mv -f "$power_shell/powershell.exe.odd-original" "$power_shell/powershell.exe"
    rm -f "$power_shell"/{mode.txt,heartbeat.txt,command-line.txt,environment.txt,cwd.txt,stdin.bin,script.ps1}
  fi
}
restore  # what an interrupted earlier run left
trap restore EXIT
trap 'exit 1' INT TERM  # through the EXIT trap: the checks after this one need the prefix as it was
mkdir -p "$place" "$long_unix"
cp "$program" "$place/$name"
cp "$program" "$long_unix/O.exe"
cp "$program" "$long_unix/$name"
printf '%s\\O.exe' "$long" >"$place/long-folder.txt"
printf '%s\\%s' "$long" "$name" >"$place/long-name.txt"

failed=0
fail() {
  echo "FAIL ($1): $2"
  failed=1
}
lines() { tr -d '\r' <"$1/stdout"; }
# The boxes of one launch, in order, one a line.
boxes_of() { lines "$1" | sed -n "s/^box $2 +[0-9]* ms: //p"; }
expect_boxes() {  # folder launch box...
  local folder=$1 launch=$2
  shift 2
  local want
  want=$(printf '%s\n' "$@")
  [[ $(boxes_of "$folder" "$launch") == "$want" ]] ||
    fail "$launch" "boxes: $(boxes_of "$folder" "$launch" | cut -c1-300)"
}
expect_exit() {  # folder launch code
  lines "$1" | grep "^exit $2: $3 after " >/dev/null ||
    fail "$2" "$(lines "$1" | grep -E "^(exit|hang|note:) $2" || echo "no end reported")"
}

# Broken standard handles: stale handle values ("closed"), none at all, the invalid value, and
# pipes nobody reads. A full run on a machine without the product: the success box, exit code 0.
handles="$artefacts/handles"
cases=(
  "stdin-closed --in closed"
  "stdout-closed --out closed"
  "stderr-closed --err closed"
  "all-closed --in closed --out closed --err closed"
  "all-null --in null --out null --err null"
  "all-invalid --in invalid --out invalid --err invalid"
  "stdout-full --out full"
  "stdout-broken --out broken"
)
arguments=()
for case in "${cases[@]}"; do
  read -r -a words <<<"$case"
  ((${#arguments[@]})) && arguments+=(--then)
  arguments+=(--name "${words[0]}" "${words[@]:1}" --answer yes --answer ok --limit 60 "$title"
    "C:\\odd-bad-launch\\$name")
done
arguments+=(--then --name long-folder --answer yes --answer ok --limit 60 "$title"
  '@C:\odd-bad-launch\long-folder.txt')
arguments+=(--then --name long-name --answer yes --answer ok --limit 60 "$title"
  '@C:\odd-bad-launch\long-name.txt')
started=$SECONDS
"$harness" --prefix "$prefix" --artefacts "$handles" --timeout 600 "$bad_launch" "${arguments[@]}" ||
  fail handles "harness failed"
echo "handles and folders: $((SECONDS - started)) s"
for case in "${cases[@]}" "long-folder"; do
  launch=${case%% *}
  expect_boxes "$handles" "$launch" "$confirmation" "$success"
  expect_exit "$handles" "$launch" 0
done
lines "$handles" | grep '^note: stdout-full full: [0-9]* bytes written, nobody reads' >/dev/null ||
  fail stdout-full "the pipe was not filled"
# Wine's CreateProcessW refuses an application path over MAX_PATH (error 2), so nothing can start
# the program under its full name there, and the launcher could not start its worker from it
# either. Whether Windows starts it, the launcher's answer to a worker that cannot be started
# (the failure box, exit code 1) is shown on the simulated machine.
if lines "$handles" | grep '^note: long-name not started, error 2$' >/dev/null; then
  echo "SKIP (long-name): Wine's CreateProcessW cannot start a program whose path is over MAX_PATH"
else
  expect_exit "$handles" long-name '[01]'
fi

# Twice at once: the first copy is inside its removal (Windows PowerShell, a stand-in, does not
# end) when the second is confirmed; the second ends at once with the busy line in its failure
# box and exit code 1. Then the stand-in is ended and the first copy ends with its own failure.
mv "$power_shell/powershell.exe" "$power_shell/powershell.exe.odd-original"
cp "$stand_in" "$power_shell/powershell.exe"
printf 'hang' >"$power_shell/mode.txt"
twice="$artefacts/twice"
started=$SECONDS
"$harness" --prefix "$prefix" --artefacts "$twice" --timeout 300 "$bad_launch" --name twice \
  --twice powershell.exe --answer yes --answer ok --limit 90 "$title" "C:\\odd-bad-launch\\$name" ||
  fail twice "harness failed"
echo "twice: $((SECONDS - started)) s"
expect_boxes "$twice" twice-second "$confirmation" "$failure$busy"
expect_exit "$twice" twice-second 1
# The second copy's outcome box follows its confirmation at once.
after=$(lines "$twice" | sed -n 's/^box twice-second +\([0-9]*\) ms: Entfernung.*/\1/p')
[[ -n $after ]] && ((after < 15000)) || fail twice-second "outcome box ${after:-never} ms after the confirmation"
[[ $(boxes_of "$twice" twice-first | head -1) == "$confirmation" ]] ||
  fail twice-first "first box: $(boxes_of "$twice" twice-first | head -1)"
[[ $(boxes_of "$twice" twice-first | sed -n 2p) == "$failure"* ]] ||
  fail twice-first "outcome box: $(boxes_of "$twice" twice-first | sed -n 2p | cut -c1-300)"
expect_exit "$twice" twice-first 1

lines "$handles" | grep -E '^(exit|hang|note:) ' || true
lines "$twice" | grep -E '^(exit|hang|note:) |^box twice-second \+' | cut -c1-120 || true
((failed == 0)) && echo "ok: every bad launch ended with its box and exit code; artefacts in $artefacts"
exit "$failed"

#!/usr/bin/env bash
# The real program under Wine on a prefix whose machine hive and signed-in user's hive hold every
# registration of the product (unified installation), spelled in other letter case, with forward
# slashes, "." elements and options, beside other programs' entries and lookalikes. After the run
# exactly the product's entries are gone, whole keys with their subkeys where the entry is a key;
# every other entry stays with its values; the incomplete and the foreign entry are named in the
# output. A handler that an earlier run left under its marker name goes without a command; a key
# that only resembles such a name stays, and a subkey of the product's handler whose name holds an
# unpaired surrogate goes with it. A second user is signed off: the NTUSER.DAT of that profile is a
# hive Wine saved itself, with the product's Run value beside another program's; the program loads
# it under HKEY_USERS, cleans it and unloads it, and no hive stays loaded there afterwards.
#   check-registry.sh HARNESS PROGRAM HIVE_TOOL PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$1 program=$2 hive_tool=$3 prefix=$4 artefacts=$5
source "$here/../../tools/wine/wine-prefix.sh"
title="Ostrel Dizuza Davev entfernen"
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}
lines() { tr -d '\r' <"$artefacts/stdout"; }

hklm='HKLM\Software'
hku='HKU\S-1-5-21-0-0-0-1000\Software'
windows='Microsoft\Windows\CurrentVersion'
# Watched keys: "gone" ones must vanish with their subkeys, "kept" ones stay exactly as they
# were; in the Run keys only the named product values may go.
marker='Velmorant-Entfernung-0123456789abcdef0123456789abcdef'
gone_keys=(
  "$hklm\\Classes\\ostrelremote"
  "$hklm\\Classes\\ostrelremote.$marker"
  "$hklm\\$windows\\Uninstall\\Ostrel Dizuza Davev"
  "$hku\\Classes\\ostreltech"
  "$hku\\$windows\\Uninstall\\Velmorant-Techniker"
)
kept_keys=(
  "$hklm\\Classes\\ostrelremote-tool"
  "$hklm\\Classes\\ostrelremote.${marker%f}"
  "$hklm\\WOW6432Node\\$windows\\Uninstall\\Ostrel Dizuza Davev"
  "$hku\\Classes\\ostrelremote"
)
run_keys=("$hklm\\$windows\\Run" "$hku\\$windows\\Run")
product_values='^    (VelmorantRemoteStatus|VelmorantTechniker) '

query() {  # KEY: the key with its subkeys and values, or "absent"
  local out
  if out=$(wine reg query "$1" /s </dev/null 2>/dev/null); then
    tr -d '\r' <<<"$out" | sed '/^$/d'
  else
    echo absent
  fi
}
snapshot() {  # FOLDER
  mkdir -p "$1"
  local i=0 key
  for key in "${gone_keys[@]}" "${kept_keys[@]}" "${run_keys[@]}"; do
    query "$key" >"$1/$i.txt"
    i=$((i + 1))
  done
}

mkdir -p "$artefacts"
"$here/seed-product.sh" "$prefix" --unified
odd_wine_use_prefix "$prefix"
wine reg add "$hklm\\Classes\\ostrelremote.$marker\\DefaultIcon" /ve /d x /f </dev/null >/dev/null
wine reg add "$hklm\\Classes\\ostrelremote.${marker%f}" /v Keep /d 1 /f </dev/null >/dev/null
# A name UTF-8 cannot hold: reg.exe cannot type it, regedit imports it from UTF-16.
python3 - "$prefix/drive_c/odd-name.reg" <<'PY'
import sys
text = ('Windows Registry Editor Version 5.00\r\n\r\n'
        '[HKEY_LOCAL_MACHINE\\Software\\Classes\\ostrelremote\\shell\\a\ud800b\\command]\r\n'
        '@="x"\r\n\r\n')
open(sys.argv[1], 'wb').write(b'\xff\xfe' + text.encode('utf-16-le', 'surrogatepass'))
PY
wine regedit /s 'C:\odd-name.reg' </dev/null >/dev/null
rm -f "$prefix/drive_c/odd-name.reg"
query "$hklm\\Classes\\ostrelremote" | grep -q '\\shell\\a.b\\command$' || fail "odd name not seeded"
snapshot "$artefacts/before"

# The signed-off user: a real folder on C:, its hive saved from a key of our own.
offline_sid='S-1-5-21-0-0-0-1001'
offline_hive='C:\users\abgemeldet\NTUSER.DAT'
offline_run="Software\\$windows\\Run"
seed='Software\OddSignedOffSeed'
rm -rf "$prefix/drive_c/users/abgemeldet"
mkdir -p "$prefix/drive_c/users/abgemeldet"
wine reg add "HKLM\\$seed\\$offline_run" /v VelmorantRemoteStatus /t REG_SZ \
  /d '"C:\Program Files\Velmorant\Velmorant.exe" --status' /f </dev/null >/dev/null
wine reg add "HKLM\\$seed\\$offline_run" /v Kelvara /t REG_SZ /d 'C:\Kelvara\kelvara.exe' /f \
  </dev/null >/dev/null
wine "$hive_tool" save "$seed" "$offline_hive" </dev/null || fail "the signed-off hive not saved"
wine reg delete "HKLM\\$seed" /f </dev/null >/dev/null
wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\$offline_sid" \
  /v ProfileImagePath /t REG_EXPAND_SZ /d 'C:\users\abgemeldet' /f </dev/null >/dev/null
wine "$hive_tool" values "$offline_hive" "$offline_run" </dev/null | tr -d '\r' | sort \
  >"$artefacts/offline-before.txt" || fail "the signed-off hive does not load"

"$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 120 \
  --answer "$title=y" --answer "$title=Return" "$program" || fail "harness failed"
odd_wine_use_prefix "$prefix"
snapshot "$artefacts/after"
wine "$hive_tool" values "$offline_hive" "$offline_run" </dev/null | tr -d '\r' | sort \
  >"$artefacts/offline-after.txt" || fail "the signed-off hive does not load after the run"

i=0
for key in "${gone_keys[@]}"; do
  grep -q '^absent$' "$artefacts/before/$i.txt" && fail "not seeded: $key"
  [[ $(cat "$artefacts/after/$i.txt") == absent ]] ||
    fail "still there: $key: $(cat "$artefacts/after/$i.txt")"
  i=$((i + 1))
done
for key in "${kept_keys[@]}"; do
  grep -q '^absent$' "$artefacts/before/$i.txt" && fail "not seeded: $key"
  diff -u "$artefacts/before/$i.txt" "$artefacts/after/$i.txt" || fail "changed: $key"
  i=$((i + 1))
done
for key in "${run_keys[@]}"; do
  grep -Eq "$product_values" "$artefacts/before/$i.txt" || fail "no product value seeded in $key"
  grep -Ev "$product_values" "$artefacts/before/$i.txt" >"$artefacts/before/$i-expected.txt"
  diff -u "$artefacts/before/$i-expected.txt" "$artefacts/after/$i.txt" ||
    fail "$key: other values than the product's changed"
  i=$((i + 1))
done
for line in \
  'Unvollständiger Programmeintrag: Software\Classes\ostrelremote' \
  "abweichendes registriertes Programm bleibt erhalten: SOFTWARE\\WOW6432Node\\$windows\\Uninstall\\Ostrel Dizuza Davev"; do
  lines | grep -qxF "$line" || fail "no line '$line' in the output: $(lines)"
done
# The signed-off profile: no failure of it, nothing left loaded, the other program's value kept.
if lines | grep -q 'abgemeldet'; then fail "the signed-off profile failed: $(lines | grep abgemeldet)"; fi
mounts=$(wine reg query 'HKU' </dev/null 2>/dev/null | tr -d '\r' | grep -c 'Velmorant-Entfernung-' || true)
((mounts == 0)) || fail "$mounts hives stay loaded under HKEY_USERS"
grep -qxF 'Kelvara=C:\Kelvara\kelvara.exe' "$artefacts/offline-before.txt" ||
  fail "signed-off hive not seeded: $(cat "$artefacts/offline-before.txt")"
grep -qxF 'Kelvara=C:\Kelvara\kelvara.exe' "$artefacts/offline-after.txt" ||
  fail "the other program's value went from the signed-off hive: $(cat "$artefacts/offline-after.txt")"
if grep -q '^VelmorantRemoteStatus=' "$artefacts/offline-after.txt"; then
  echo "skipped: the product's value read back from the signed-off hive file, as Wine writes no" \
    "change to a hive loaded with RegLoadKeyW back to its file (the conformance suite measures it;" \
    "the simulated machine checks the removal)"
fi
if lines | grep -q 'Velmorant-Entfernung'; then
  fail "the renamed handler was not erased: $(lines | grep 'Velmorant-Entfernung')"
fi
# Summary for the note: what went and what stayed.
{
  echo "removed:"
  printf '  %s\n' "${gone_keys[@]}"
  i=$((${#gone_keys[@]} + ${#kept_keys[@]}))
  for key in "${run_keys[@]}"; do
    grep -E "$product_values" "$artefacts/before/$i.txt" | sed 's/^ *//' | while IFS= read -r value; do
      printf '  %s: %s\n' "$key" "$value"
    done
    i=$((i + 1))
  done
  echo "kept:"
  printf '  %s\n' "${kept_keys[@]}"
  i=$((${#gone_keys[@]} + ${#kept_keys[@]}))
  for key in "${run_keys[@]}"; do
    sed -n 's|^    \([^ ]*\) .*|\1|p' "$artefacts/after/$i.txt" | while IFS= read -r value; do
      printf '  %s: %s\n' "$key" "$value"
    done
    i=$((i + 1))
  done
} >"$artefacts/summary.txt"
odd_wine_stop_session

((failed == 0)) && echo "ok: exactly the product's registrations removed, lookalikes kept, incomplete and foreign entries reported"
exit "$failed"

#!/usr/bin/env bash
# Puts a product installation into a Wine prefix the way the product's installer leaves it: the
# program folder under Program Files, the data folder under ProgramData, the user's AppData items,
# a shortcut, and the machine key. Unrelated programs and user files stand beside them. Only
# regular files are written (Wine follows Unix links, so none may be put into a prefix).
#   seed-product.sh PREFIX [--theft-lock]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/wine/wine-prefix.sh"
prefix=$1
theft_lock=${2:-}
odd_wine_use_prefix "$prefix"
odd_wine_ensure_prefix

c="$prefix/drive_c"
# A link in the prefix would send these writes, and the program's deletions, to the host.
if [[ -n $(find "$c" -xdev -path "$c/windows" -prune -o -type l -print -quit) ]]; then
  echo "seed-product: the prefix holds Unix links: $(find "$c" -path "$c/windows" -prune -o -type l -print | head -3)" >&2
  exit 1
fi
profile="$c/users/$(id -un)"
put() {  # path content
  mkdir -p "$(dirname "$1")"
  printf '%s' "$2" >"$1"
}
put "$c/Program Files/Velmorant/Velmorant.exe" "MZ product"
put "$c/Program Files/Velmorant/Velmorant-Monitor.exe" "MZ monitor"
put "$c/ProgramData/Velmorant/monitor.json" '{"Endpoint":"https://verwaltung.example/x","Token":"t"}'
put "$c/ProgramData/Velmorant-Uninstall/0123456789abcdef0123456789abcdef/uninstall.ps1" "# script"
put "$profile/AppData/Local/Velmorant/state.json" "{}"
put "$profile/AppData/Roaming/Ostrel Dizuza Davev/settings.json" "{}"
put "$profile/AppData/Local/ostrel-dizuza-davev-1/Velmorant-DizuzaDavev.exe" "MZ runtime"
put "$c/users/Public/Desktop/Ostrel Dizuza Davev.lnk" "shortcut"
# Bystanders: never the product's.
put "$c/Program Files/Velmorant Tools/tool.exe" "MZ other vendor"
put "$c/Program Files/Other Program/other.exe" "MZ other"
put "$profile/AppData/Local/Other/data.txt" "user data"
put "$profile/Documents/Velmorant.exe" "a user's own file"

wine reg add 'HKLM\SOFTWARE\Velmorant' /v InstallFolder /t REG_SZ \
  /d 'C:\Program Files\Velmorant' /f </dev/null >/dev/null 2>&1
if [[ $theft_lock == --theft-lock ]]; then
  wine reg add 'HKLM\SOFTWARE\Velmorant' /v TheftLockActive /t REG_DWORD /d 1 /f \
    </dev/null >/dev/null 2>&1
else
  wine reg delete 'HKLM\SOFTWARE\Velmorant' /v TheftLockActive /f </dev/null >/dev/null 2>&1 || true
fi
wineserver -w

#!/usr/bin/env bash
# Puts a product installation into a Wine prefix the way the product's installer leaves it: the
# program folder under Program Files, the data folder under ProgramData, the user's AppData items,
# a shortcut, the machine key and the product's registrations in the machine hive and in the
# signed-in user's hive. Unrelated programs and user files stand beside them, and registrations of
# other programs that resemble the product's. Only regular files are written (Wine follows Unix
# links, so none may be put into a prefix). --unified adds the unified-service marker and the
# technician app with its registrations in the user's hive.
#   seed-product.sh PREFIX [--theft-lock] [--unified]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/wine/wine-prefix.sh"
prefix=$1
shift
theft_lock="" unified=""
for option in "$@"; do
  case "$option" in
    --theft-lock) theft_lock=$option ;;
    --unified) unified=$option ;;
    *) echo "seed-product: unknown option $option" >&2; exit 2 ;;
  esac
done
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
# A quick-support claim: named by its value and holding it, so read and deleted through one handle.
put "$profile/AppData/Local/Velmorant Zadazirorid/claims/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" $'0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n'
put "$c/users/Public/Desktop/Ostrel Dizuza Davev.lnk" "shortcut"
# Bystanders: never the product's.
put "$c/Program Files/Velmorant Tools/tool.exe" "MZ other vendor"
put "$c/Program Files/Other Program/other.exe" "MZ other"
put "$profile/AppData/Local/Other/data.txt" "user data"
put "$profile/Documents/Velmorant.exe" "a user's own file"
technician="$profile/AppData/Local/Programs/Velmorant-Techniker"
marker="$c/Program Files/Velmorant/unified-service-v1.enabled"
if [[ $unified == --unified ]]; then
  put "$marker" "ostrel-unified-service-v1"
  put "$technician/Velmorant-Techniker.exe" "MZ technician"
else
  rm -rf "$marker" "$technician"
fi

# Registrations: each product entry written the way an installer may spell it (quoted, other letter
# case, forward slashes, "." elements, options after the path), beside other programs' entries and
# entries that only look like the product's. Every key is removed first, so that a reused prefix
# starts from the same state.
"$here/registrations.sh" "$(id -un)" "$unified" >"$c/odd-registrations.reg"
import_registrations() { wine reg import 'C:\odd-registrations.reg' </dev/null >"$prefix/odd-registrations.log" 2>&1; }
# Once seen failing right after a fresh prefix was made: tried again when the server is idle.
if ! import_registrations; then
  wineserver -w
  import_registrations || {
    echo "seed-product: the registrations could not be imported: $(cat "$prefix/odd-registrations.log")" >&2
    exit 1
  }
fi
rm -f "$c/odd-registrations.reg"

wine reg add 'HKLM\SOFTWARE\Velmorant' /v InstallFolder /t REG_SZ \
  /d 'C:\Program Files\Velmorant' /f </dev/null >/dev/null 2>&1
if [[ $theft_lock == --theft-lock ]]; then
  wine reg add 'HKLM\SOFTWARE\Velmorant' /v TheftLockActive /t REG_DWORD /d 1 /f \
    </dev/null >/dev/null 2>&1
else
  wine reg delete 'HKLM\SOFTWARE\Velmorant' /v TheftLockActive /f </dev/null >/dev/null 2>&1 || true
fi
wineserver -w

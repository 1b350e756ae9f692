#!/usr/bin/env bash
# Deletion at restart under Wine, on a prefix of its own since it restarts it: the test child
# registers one file through the platform's restart deletion, the value Windows keeps for it is
# read back (by `reg query` and by the platform's own reading of the list, which must find the
# file in any letter case and not its neighbour), and after `wineboot -r` that file is gone while
# its neighbour stays.
#   check-restart-deletion.sh TEST_CHILD PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/wine/wine-prefix.sh"
child=$1 prefix=$2 artefacts=$3
key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager'
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}

mkdir -p "$artefacts"
odd_wine_use_prefix "$prefix"
odd_wine_ensure_prefix
odd_wine_start_session
folder="$prefix/drive_c/odd-restart-deletion"
rm -rf "$folder"
mkdir -p "$folder"
echo queued >"$folder/queued.txt"
echo kept >"$folder/kept.txt"

pending() {  # path expected
  local said
  said=$(wine "$child" restart-deletion-pending "$1" </dev/null | tr -d '\r')
  echo "$1: $said" >>"$artefacts/pending.txt"
  [[ $said == "restart-deletion-pending $2" ]] || fail "list reading for $1 answered '$said', not $2"
}
rm -f "$artefacts/pending.txt"
pending 'C:\odd-restart-deletion\queued.txt' 0
answer=$(wine "$child" delete-at-restart 'C:\odd-restart-deletion\queued.txt' </dev/null | tr -d '\r')
echo "$answer" >"$artefacts/answer.txt"
[[ $answer == "delete-at-restart 0" ]] || fail "registration answered '$answer'"
wine reg query "$key" /v PendingFileRenameOperations </dev/null 2>&1 | tr -d '\r' \
  >"$artefacts/value.txt" || true
grep -qi 'odd-restart-deletion\\queued.txt' "$artefacts/value.txt" ||
  fail "PendingFileRenameOperations does not name the file: $(cat "$artefacts/value.txt")"
[[ -f $folder/queued.txt ]] || fail "the file went before the restart"
pending 'C:\odd-restart-deletion\queued.txt' 1
pending 'C:\ODD-RESTART-DELETION\Queued.TXT' 1
pending 'C:\odd-restart-deletion\kept.txt' 0

wine wineboot -r </dev/null >/dev/null 2>&1
wineserver -w
[[ ! -e $folder/queued.txt ]] || fail "the registered file is still there after wineboot -r"
[[ $(cat "$folder/kept.txt" 2>/dev/null) == kept ]] || fail "the neighbouring file changed"
wine reg query "$key" /v PendingFileRenameOperations </dev/null 2>&1 | tr -d '\r' \
  >"$artefacts/value-after.txt" || true
pending 'C:\odd-restart-deletion\queued.txt' 0
odd_wine_stop_session
rm -rf "$folder"

value=$(grep -i PendingFileRenameOperations "$artefacts/value.txt" | head -1 | sed 's/^ *//')
((failed == 0)) && echo "ok: registered ($value), found in the list in any letter case and gone from it after wineboot -r, gone itself, neighbour kept"
exit "$failed"

#!/usr/bin/env bash
# The real program under Wine on a prefix with the product installed and, inside the product's
# uninstall data folder under ProgramData (removed whole), a Unix folder link to a canary tree in
# this check's own scratch folder. Wine lists such a link as a reparse point but opens it as the
# folder it points to, even when asked not to follow it: the walk must neither enter nor delete
# it. The canary stays byte for byte, the link stays and is reported, the folder's other files go,
# and the run does not end with 0. The link is taken away as a link (by rm) on every way out, so
# that the prefix never keeps it.
#   check-unix-link.sh HARNESS PROGRAM PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/wine/wine-prefix.sh"
harness=$1 program=$2 prefix=$3 artefacts=$4
title="Ostrel Dizuza Davev entfernen"
reported='C:\ProgramData\Velmorant-Uninstall\linked-folder kann nicht gelöscht werden: laut Auflistung ein Link, geöffnet aber keiner'
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}
lines() { tr -d '\r' <"$artefacts/stdout"; }

mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
"$here/seed-product.sh" "$prefix"
data="$prefix/drive_c/ProgramData/Velmorant-Uninstall"
link="$data/linked-folder"
# Outside the prefix, in this check's own folder: never $HOME or /.
scratch="$artefacts/scratch"
rm -rf "$scratch"
mkdir -p "$scratch/canary/deep"
printf 'keep me' >"$scratch/canary/keep.txt"
printf '\0\377' >"$scratch/canary/deep/keep.bin"
canary_digests() { (cd "$scratch/canary" && find . -print0 | LC_ALL=C sort -z | xargs -0 -I{} sh -c 'if [ -f "$1" ]; then sha256sum "$1"; else echo "folder $1"; fi' _ {}); }
before=$(canary_digests)
remove_link() { if [[ -L $link ]]; then rm -f "$link"; fi; }
trap remove_link EXIT
ln -s "$scratch/canary" "$link"

"$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 150 \
  --answer "$title=y" --answer "$title=Return" "$program" || fail "harness failed"
code=$(cat "$artefacts/exit-code")
[[ $code != 0 ]] || fail "exit code 0 although the link had to stay"
[[ $(canary_digests) == "$before" ]] || fail "the canary changed: $(canary_digests)"
[[ -L $link && $(readlink "$link") == "$scratch/canary" ]] || fail "the link is not in place"
lines | grep -qxF "$reported" || fail "the link is not reported: '$(lines)'"
[[ -z $(find "$data" -mindepth 1 -not -path "$link") ]] ||
  fail "the folder's own entries stayed: $(find "$data" -mindepth 1 -not -path "$link")"
odd_wine_use_prefix "$prefix"
odd_wine_stop_session

((failed == 0)) && echo "ok: exit code $code, canary intact, the link stayed and was reported"
exit "$failed"

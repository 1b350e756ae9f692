#!/usr/bin/env bash
# Two builds of the same sources in two different folders give the same program and debug file,
# byte for byte, and neither names the folder it was built in.
#   check-reproducible.sh SOURCE WORK [JOBS]
# Only the program is built (windows preset, without the tests).
set -euo pipefail
source_dir=$1 work=$2 jobs=${3:-6}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
name=Ostrel-Dizuza-Davev-entfernen.exe
# The files git would commit, as they are now.
mapfile -t -d '' files < <(git -C "$source_dir" ls-files -z --cached --others --exclude-standard)

build() {
  local folder=$1
  mkdir -p "$folder"
  (cd "$source_dir" && for f in "${files[@]}"; do [[ -e $f ]] && printf '%s\0' "$f"; done) |
    tar -C "$source_dir" --null -T - -cf - | tar -C "$folder" -xf -
  (cd "$folder" && cmake --preset windows -DBUILD_TESTING=OFF) >"$folder.configure.log" 2>&1 ||
    { cat "$folder.configure.log"; return 1; }
  local started=$SECONDS
  (cd "$folder" && cmake --build --preset windows --target odd_windows_program -- -j"$jobs") \
    >"$folder.build.log" 2>&1 || { cat "$folder.build.log"; return 1; }
  echo "built in $folder in $((SECONDS - started)) s"
}

first="$work/first"
second="$work/the-second-build-folder"
build "$first"
build "$second"
failures=0
for file in "$name" "$name.debug"; do
  a="$first/build/windows/src/app/$file" b="$second/build/windows/src/app/$file"
  echo "$file: $(stat -c %s "$a") and $(stat -c %s "$b") bytes"
  sha256sum "$a" "$b"
  if ! cmp -s "$a" "$b"; then
    echo "FAIL $file differs between the builds: $(cmp "$a" "$b" | head -1)"
    failures=$((failures + 1))
  fi
  if strings -a "$a" "$b" | grep -qF "$work"; then
    echo "FAIL $file names its build folder: $(strings -a "$a" | grep -F "$work" | head -1)"
    failures=$((failures + 1))
  fi
done
if ((failures == 0)); then rm -rf "$first" "$second"; fi
exit $((failures > 0))

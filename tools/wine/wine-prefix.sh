# Shared by the Wine scripts (sourced, not run): one project-owned prefix per use, quiet Wine, and
# no Mono or Gecko installer prompts.

odd_wine_use_prefix() {
  export WINEPREFIX="$1"
  # Wine converts command lines and file names from the Unix locale's character set.
  export LC_ALL=C.UTF-8
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Wine makes a profile's Desktop, Documents, Downloads … Unix links to the user's home folder, and
# shows them to Windows programs as plain folders. A program that deletes there would delete the
# host's files, so every such link becomes an empty folder of the prefix's own.
odd_wine_unlink_profiles() {
  local link
  while IFS= read -r -d '' link; do
    rm -f "$link"
    mkdir -p "$link"
  done < <(find "$1/drive_c/users" -type l -print0)
}

# Creates the prefix unless a complete one is there. A lock beside it keeps parallel callers from
# creating it twice; the marker is written last, so an interrupted creation is redone.
odd_wine_ensure_prefix() {
  local prefix="$WINEPREFIX"
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [[ ! -f "$prefix/.odd-prefix-ready" ]]; then
      rm -rf "$prefix"
      wine wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w
      touch "$prefix/.odd-prefix-ready"
    fi
    # Also for prefixes made before, and after Wine updated a prefix.
    odd_wine_unlink_profiles "$prefix"
  ) 9>"$prefix.lock"
}

# A server that stays up between programs, and Wine's helper processes started once with output
# to /dev/null, so that no helper holds the pipes of whoever runs the next program. A server that
# is already up is kept (wineserver -p exits with 2 then).
odd_wine_start_session() {
  if wineserver -p60 </dev/null >/dev/null 2>&1; then
    wine cmd /c exit </dev/null >/dev/null 2>&1
  fi
}

odd_wine_stop_session() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

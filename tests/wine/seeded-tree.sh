# Shared by the Wine checks on a seeded product (sourced, not run): the seeded part of a prefix,
# and the one list of what a removal run may take from it.

# Every seeded file with its content's digest.
seeded_tree() {  # PREFIX
  (cd "$1/drive_c" && find "Program Files" ProgramData users -type f \
    \( -path '*Velmorant*' -o -path '*Ostrel*' -o -path '*ostrel*' -o -path '*Other*' \
    -o -path '*Documents*' \) -print0 | sort -z | xargs -0 sha256sum)
}

# Compares FOLDER/before.txt and FOLDER/after.txt: exactly the product's files went, every
# bystander stays byte for byte, and so does the unknown file in the profile's data folder, which
# no name rule claims. Prints what differs and fails when anything does.
check_product_removed() {  # FOLDER
  local folder=$1 profile
  profile=$(id -un)
  LC_ALL=C sort >"$folder/expected-removed.txt" <<LIST
Program Files/Velmorant/Velmorant-Monitor.exe
Program Files/Velmorant/Velmorant.exe
ProgramData/Velmorant-Uninstall/0123456789abcdef0123456789abcdef/uninstall.ps1
ProgramData/Velmorant/monitor.json
users/Public/Desktop/Ostrel Dizuza Davev.lnk
users/$profile/AppData/Local/Velmorant Zadazirorid/claims/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
users/$profile/AppData/Local/ostrel-dizuza-davev-1/Velmorant-DizuzaDavev.exe
users/$profile/AppData/Roaming/Ostrel Dizuza Davev/settings.json
LIST
  grep -vxF -f "$folder/after.txt" "$folder/before.txt" | sed 's/^[0-9a-f]*  //' |
    LC_ALL=C sort >"$folder/removed.txt"
  grep -vxF -f "$folder/before.txt" "$folder/after.txt" >"$folder/added.txt" || true
  local ok=0
  diff -u "$folder/expected-removed.txt" "$folder/removed.txt" || ok=1
  if [[ -s $folder/added.txt ]]; then
    echo "files appeared or changed: $(cat "$folder/added.txt")"
    ok=1
  fi
  return "$ok"
}

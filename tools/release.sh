#!/usr/bin/env bash
# Makes the published files of the Windows program in OUTPUT: the program (signed with Authenticode
# when a certificate and its key are given), its debug information and SHA256SUMS.
#
#   tools/release.sh [--program EXE] [--cert CERT.pem --key KEY.pem [--pass-file FILE]
#                    [--timestamp URL]] OUTPUT
#
#   --program EXE    an already built program (default: build the windows preset's program)
#   --cert CERT.pem  the code-signing certificate, followed by its intermediate certificates
#   --key KEY.pem    its private key; never kept in the repository
#   --pass-file F    file holding the key's passphrase (never on the command line)
#   --timestamp URL  RFC 3161 time-stamping service, so the signature outlives the certificate
#
# The unsigned program's digest is printed as well: two builds of one commit give the same bytes,
# so anyone can compare a build of their own with it.
set -euo pipefail
repository=$(cd "$(dirname "$0")/.." && pwd)

program="" cert="" key="" pass_file="" timestamp=""
while (($#)); do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --cert) cert=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --pass-file) pass_file=$2; shift 2 ;;
    --timestamp) timestamp=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "release: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
(($# == 1)) || { echo "usage: tools/release.sh [options] OUTPUT" >&2; exit 2; }
output=$1
if [[ -n $cert || -n $key ]] && [[ -z $cert || -z $key ]]; then
  echo "release: --cert and --key go together" >&2
  exit 2
fi

if [[ -z $program ]]; then
  (cd "$repository" && cmake --preset windows >/dev/null &&
    cmake --build --preset windows --target odd_windows_program)
  program=$repository/build/windows/src/app/Ostrel-Dizuza-Davev-entfernen.exe
fi
[[ -f $program ]] || { echo "release: no program at $program" >&2; exit 2; }
[[ -f $program.debug ]] || { echo "release: no debug file at $program.debug" >&2; exit 2; }

name=$(basename "$program")
mkdir -p "$output"
cp "$program.debug" "$output/$name.debug"
unsigned_digest=$(sha256sum "$program" | cut -d' ' -f1)

if [[ -n $cert ]]; then
  sign=(osslsigncode sign -h sha256 -certs "$cert" -key "$key" -n "Ostrel Dizuza Davev entfernen")
  [[ -n $pass_file ]] && sign+=(-readpass "$pass_file")
  [[ -n $timestamp ]] && sign+=(-ts "$timestamp")
  rm -f "$output/$name"
  "${sign[@]}" -in "$program" -out "$output/$name" >/dev/null
else
  cp "$program" "$output/$name"
  echo "release: no certificate given, $name stays unsigned" >&2
fi

(cd "$output" && sha256sum "$name" "$name.debug" >SHA256SUMS)
echo "unsigned program: $unsigned_digest"
cat "$output/SHA256SUMS"

#!/usr/bin/env bash
# tools/release.sh signs the program with Authenticode: with a throwaway CA and code-signing
# certificate made here, the signed program verifies against that CA, not against another one,
# and not once a byte of it has changed. The key stays out of the release folder.
#   check-signature.sh RELEASE_SCRIPT PROGRAM WORK
set -euo pipefail
release=$(realpath "$1") program=$(realpath "$2") work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
}
make_ca test-ca
make_ca other-ca
openssl req -newkey rsa:2048 -nodes -subj "/CN=Ostrel test signer" -keyout signer.key \
  -out signer.csr 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
  extendedKeyUsage=codeSigning >signer.ext
openssl x509 -req -in signer.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial -days 2 \
  -extfile signer.ext -out signer.pem 2>/dev/null

"$release" --program "$program" --cert signer.pem --key signer.key release >release.log
name=$(basename "$program")
signed="release/$name"
failures=0
check() {
  local what=$1
  shift
  if "$@" >"check.log" 2>&1; then echo "ok   $what"; else
    echo "FAIL $what"; cat check.log; failures=$((failures + 1))
  fi
}
refuse() {
  local what=$1
  shift
  if "$@" >"check.log" 2>&1; then
    echo "FAIL $what"; cat check.log; failures=$((failures + 1))
  else echo "ok   $what"; fi
}

check "signed program verifies against its CA" osslsigncode verify -CAfile test-ca.pem -in "$signed"
refuse "signed program does not verify against another CA" \
  osslsigncode verify -CAfile other-ca.pem -in "$signed"
refuse "unsigned program does not verify" osslsigncode verify -CAfile test-ca.pem -in "$program"
cp "$signed" tampered.exe
# One byte of the code, well away from the headers and the signature at the end.
offset=$(($(stat -c %s tampered.exe) / 3))
byte=$(od -An -tu1 -j "$offset" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of=tampered.exe bs=1 seek="$offset" conv=notrunc status=none
refuse "changed program does not verify" osslsigncode verify -CAfile test-ca.pem -in tampered.exe
check "debug file and digests published" \
  bash -c "cd release && sha256sum -c SHA256SUMS && test -f '$name.debug'"
refuse "no key in the release folder" grep -rlq "PRIVATE KEY" release
exit $((failures > 0))

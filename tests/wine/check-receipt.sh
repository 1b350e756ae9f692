#!/usr/bin/env bash
# The removal receipt through the real WinHTTP backend under Wine, against the test server on
# 127.0.0.1 whose CA is added to the prefix's LocalMachine ROOT store: which answers confirm,
# that a redirect is not followed, that certificate failures and a dropped connection are no
# answer, that a 10 s stall ends within 6.5 s, and that the token shows in no output.
#   check-receipt.sh PROBE TRUST_HELPER PREFIX ARTEFACTS
set -euo pipefail
probe=$1 trust=$2 prefix=$3 artefacts=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/wine/wine-prefix.sh"
# Wine's WinHTTP takes a proxy from the environment; the test server is reached directly.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
mkdir -p "$(dirname "$prefix")"
prefix="$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")"

server_folder=$(mktemp -d /tmp/odd-receipt-wine.XXXXXX)
server_pid=""
session_started=0
cleanup() {
  if ((session_started)); then odd_wine_stop_session; fi
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$server_folder"
}
trap cleanup EXIT

# Wine resolves only "localhost" to 127.0.0.1 without touching the host's name service, so the
# certificate and the redirect target both name it; a followed redirect shows as its own path.
/usr/bin/python3 "$here/../support/receipt_server.py" "$server_folder" localhost \
  >"$artefacts/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 300); do [[ -s $server_folder/port ]] && break; sleep 0.1; done
[[ -s $server_folder/port ]] || { echo "FAIL: the test server did not start"; cat "$artefacts/server.log"; exit 1; }
port=$(cat "$server_folder/port")

odd_wine_use_prefix "$prefix"
odd_wine_ensure_prefix
odd_wine_stop_session
session_started=1
odd_wine_start_session
stage="$WINEPREFIX/drive_c/odd-receipt"
rm -rf "$stage"
mkdir -p "$stage"
cp "$probe" "$stage/receipt_probe.exe"
cp "$trust" "$stage/trust_test_ca.exe"
cp "$server_folder/ca.pem" "$stage/ca.pem"
if ! wine 'C:\odd-receipt\trust_test_ca.exe' 'C:\odd-receipt\ca.pem' </dev/null >"$artefacts/trust.log" 2>&1; then
  echo "FAIL: the test CA could not be trusted"; cat "$artefacts/trust.log"; exit 1
fi

token="Tk0123456789abcdefghijklmnopqrstuvwxyzABCDE"
endpoint="https://localhost:$port/monitor/v1/metrics"
failures=0
# mode, exit code, outcome text, requests the server must have recorded
cases=(
  "ok|0|bestätigt|1"
  "ok-mixed-case|0|bestätigt|1"
  "ok-false|3|Geräteverwaltung hat den Empfang nicht bestätigt|1"
  "no-member|3|Geräteverwaltung hat den Empfang nicht bestätigt|1"
  "empty|3|Geräteverwaltung hat den Empfang nicht bestätigt|1"
  "white-space|3|Geräteverwaltung hat den Empfang nicht bestätigt|1"
  "status-201|3|Geräteverwaltung hat den Empfang nicht bestätigt|1"
  "redirect|3|Geräteverwaltung hat den Empfang nicht bestätigt|1"
  "drop|3|keine Bestätigung der Geräteverwaltung|1"
  "wrong-name|3|keine Bestätigung der Geräteverwaltung|0"
  "self-signed|3|keine Bestätigung der Geräteverwaltung|0"
  "stall|3|keine Bestätigung der Geräteverwaltung|1"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r mode want_code want_text want_requests <<<"$entry"
  echo "$mode" >"$server_folder/mode"
  rm -f "$server_folder/requests.jsonl"
  out="$artefacts/$mode"
  started=$(date +%s%N)
  wine 'C:\odd-receipt\receipt_probe.exe' localhost "$port" "$endpoint" "$token" \
    </dev/null >"$out.stdout" 2>"$out.stderr" && code=0 || code=$?
  wall_ms=$((($(date +%s%N) - started) / 1000000))
  text=$(sed -n 's/^ergebnis: //p' "$out.stdout" | tr -d '\r')
  ms=$(sed -n 's/^ms: //p' "$out.stdout" | tr -d '\r')
  requests=0
  [[ -f $server_folder/requests.jsonl ]] && requests=$(wc -l <"$server_folder/requests.jsonl")
  [[ -f $server_folder/requests.jsonl ]] && cp "$server_folder/requests.jsonl" "$out.requests"
  problems=()
  [[ $code == "$want_code" ]] || problems+=("exit code $code, want $want_code")
  [[ $text == "$want_text" ]] || problems+=("outcome '$text', want '$want_text'")
  [[ $requests == "$want_requests" ]] || problems+=("$requests requests recorded, want $want_requests")
  if grep -qF "$token" "$out.stdout" "$out.stderr"; then problems+=("the token is in the output"); fi
  if [[ -f $out.requests ]]; then
    grep -q '"path": "/umgeleitet"' "$out.requests" && problems+=("the redirect was followed")
    grep -q '"path": "/monitor/v1/self-uninstall"' "$out.requests" || problems+=("wrong path")
    grep -qF "[\"Authorization\", \"Bearer $token\"]" "$out.requests" || problems+=("no bearer header")
    grep -qF '["Content-Type", "application/json"]' "$out.requests" || problems+=("no JSON type")
  fi
  if [[ $mode == stall ]] && ! ((ms < 6500)); then problems+=("the stall took $ms ms"); fi
  if ((${#problems[@]})); then
    echo "FAIL $mode: ${problems[*]}"; cat "$out.stdout" "$out.stderr"; failures=$((failures + 1))
  else
    echo "ok   $mode: $text, $requests request(s), receipt $ms ms, wine run $wall_ms ms"
  fi
done
exit $((failures > 0))

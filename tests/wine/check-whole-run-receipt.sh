#!/usr/bin/env bash
# Whole removals under Wine with an enrollment in monitor.json that points at the test server on
# 127.0.0.1 (see whole-run.sh for the seeded machine), run by a program built for that server's
# host and port, with the server's CA in the prefix's LocalMachine ROOT store. When the server
# confirms, the run ends with exit code 0; when it refuses or stalls, with 3 and its box. Each run
# sends exactly one POST with the two headers and the body's members, removes exactly the
# product's items, and the token shows in no output and no artefact but the server's record.
#   check-whole-run-receipt.sh HARNESS PROGRAM CHILD STAND_IN TRUST_HELPER PORT PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/whole-run.sh"
harness=$1 program=$2 child=$3 stand_in=$4 trust=$5 port=$6 prefix=$7 artefacts=$8
# Wine's WinHTTP takes a proxy from the environment; the test server is reached directly.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
mkdir -p "$(dirname "$prefix")"
prefix="$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")"

server_folder=$(mktemp -d /tmp/odd-whole-run-receipt.XXXXXX)
server_pid=""
cleanup() {
  odd_wine_stop_session
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$server_folder"
}
trap cleanup EXIT

# Wine resolves only "localhost" without the host's name service; the program was built for it.
/usr/bin/python3 "$here/../support/receipt_server.py" "$server_folder" localhost --port "$port" \
  >"$artefacts/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 300); do [[ -s $server_folder/port ]] && break; sleep 0.1; done
[[ -s $server_folder/port ]] || { echo "FAIL: the test server did not start on port $port"; cat "$artefacts/server.log"; exit 1; }

token="Wr0123456789abcdefghijklmnopqrstuvwxyzABCDE"
((${#token} == 43)) || { echo "FAIL: the test token is not 43 characters"; exit 1; }
monitor="{\"Endpoint\":\"https://localhost:$port/monitor/v1/metrics\",\"Token\":\"$token\"}"
removed="Die geprüften lokalen Ostrel-Komponenten sind entfernt."
open="Die separate Empfangsbestätigung der Geräteverwaltung ist offen."

# mode, exit code, last line of the worker's output
cases=("ok|0|$removed" "ok-false|3|$open" "stall|3|$open")
for entry in "${cases[@]}"; do
  IFS='|' read -r mode want_code want_line <<<"$entry"
  before=$whole_run_failures
  out="$artefacts/$mode"
  rm -rf "$out"
  mkdir -p "$out"
  whole_run_seed "$prefix" "$stand_in" "$monitor" "$out"
  # The CA is made anew with each server start, so it is trusted anew.
  stage="$prefix/drive_c/odd-whole-run-receipt"
  rm -rf "$stage"
  mkdir -p "$stage"
  cp "$trust" "$stage/trust_test_ca.exe"
  cp "$server_folder/ca.pem" "$stage/ca.pem"
  wine 'C:\odd-whole-run-receipt\trust_test_ca.exe' 'C:\odd-whole-run-receipt\ca.pem' \
    </dev/null >"$out/trust.log" 2>&1 || { fail "$mode: the test CA could not be trusted: $(cat "$out/trust.log")"; continue; }
  rm -rf "$stage"
  wineserver -w
  echo "$mode" >"$server_folder/mode"
  rm -f "$server_folder/requests.jsonl"

  whole_run_execute "$harness" "$program" "$child" "$prefix" "$out"
  whole_run_check "$prefix" "$out" "$want_code" "$want_line"

  requests=0
  if [[ -f $server_folder/requests.jsonl ]]; then
    cp "$server_folder/requests.jsonl" "$out/server-requests.jsonl"
    requests=$(wc -l <"$out/server-requests.jsonl")
  fi
  if [[ $requests != 1 ]]; then
    fail "$mode: $requests requests recorded, want exactly 1"
  elif ! /usr/bin/python3 - "$out/server-requests.jsonl" "$token" <<'PY'
import json, re, sys
request = json.loads(open(sys.argv[1], encoding="utf-8").readline())
headers = {name.lower(): value for name, value in request["headers"]}
problems = []
if request["method"] != "POST": problems.append("method " + request["method"])
if request["path"] != "/monitor/v1/self-uninstall": problems.append("path " + request["path"])
if headers.get("authorization") != "Bearer " + sys.argv[2]: problems.append("no bearer header")
if headers.get("content-type") != "application/json": problems.append("no JSON type")
body = json.loads(request["body"])
members = ["confirmed_at", "conflict", "effective_mode", "managed", "source"]
if list(body) != members: problems.append("body members %s" % list(body))
elif not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", body["confirmed_at"]):
    problems.append("confirmed_at " + body["confirmed_at"])
elif (body["conflict"], body["managed"]) != (False, False):
    problems.append("conflict/managed %s/%s" % (body["conflict"], body["managed"]))
elif (body["source"], body["effective_mode"]) != ("unmanaged", "automatic"):
    problems.append("policy report %s/%s" % (body["source"], body["effective_mode"]))
if problems:
    print("; ".join(problems))
sys.exit(1 if problems else 0)
PY
  then
    fail "$mode: the recorded request is not the receipt"
  fi
  # The server's own record is the one place the token belongs.
  leaks=$(grep -rlaF --exclude=server-requests.jsonl "$token" "$out" || true)
  [[ -z $leaks ]] || fail "$mode: the token is in $leaks"
  ((whole_run_failures == before)) && echo "ok   $mode: exit code $want_code, one receipt recorded, $(cat "$out/timing.txt")"
done
grep -rlaF "$token" "$artefacts/server.log" >/dev/null && fail "the token is in the server's log"
exit $((whole_run_failures > 0))

#!/usr/bin/env bash
# The management server's build settings are checked when the build is configured: the IDNA form
# is derived by libidn2 or must equal what it derives, the host must be in its lookup form, and
# only a test build may name a port.
#   check-build-settings.sh BUILD_SETTINGS_CMAKE
set -uo pipefail
settings=$1
scratch=$(mktemp -d /tmp/odd-build-settings.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0

# case name, expected outcome (a "Device management" line, or "refused"), arguments
expect() {
  local name=$1 want=$2
  shift 2
  local output
  output=$(cd "$scratch" && cmake "$@" -P "$settings" 2>&1)
  local status=$?
  local got
  if ((status == 0)); then got=$(grep -o 'Device management: .*' <<<"$output"); else got=refused; fi
  if [[ $got == "$want" ]]; then
    echo "ok   $name: $got"
  else
    echo "FAIL $name: $got (want $want)"; echo "$output"; failures=$((failures + 1))
  fi
}

expect default "Device management: gerätedienst.ostrel-dizuza-davev.example (xn--gertedienst-n8a.ostrel-dizuza-davev.example), port 443"
expect derived "Device management: straße.example (xn--strae-oqa.example), port 443" -DODD_MANAGEMENT_HOST=straße.example
expect matching "Device management: gerätedienst.example (xn--gertedienst-n8a.example), port 443" \
  -DODD_MANAGEMENT_HOST=gerätedienst.example -DODD_MANAGEMENT_HOST_ASCII=xn--gertedienst-n8a.example
expect test-port "Device management: localhost (localhost), port 18443" \
  -DODD_MANAGEMENT_HOST=localhost -DODD_MANAGEMENT_PORT=18443
expect ascii-not-the-idna-form refused -DODD_MANAGEMENT_HOST=gerätedienst.example -DODD_MANAGEMENT_HOST_ASCII=gerätedienst.example
expect ascii-of-another-host refused -DODD_MANAGEMENT_HOST=gerätedienst.example -DODD_MANAGEMENT_HOST_ASCII=xn--gerte-qra.example
expect capitals refused -DODD_MANAGEMENT_HOST=Gerätedienst.example
expect blank refused "-DODD_MANAGEMENT_HOST=a b.example"
expect quote refused '-DODD_MANAGEMENT_HOST=a"b.example'
expect port-and-path refused -DODD_MANAGEMENT_HOST=a:8/b.example
expect empty refused -DODD_MANAGEMENT_HOST=
expect release-with-port refused -DODD_MANAGEMENT_PORT=8443 -DBUILD_TESTING=OFF
expect port-out-of-range refused -DODD_MANAGEMENT_PORT=70000
expect port-not-a-number refused -DODD_MANAGEMENT_PORT=443x
exit $((failures > 0))

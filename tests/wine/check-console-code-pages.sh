#!/usr/bin/env bash
# The conformance test of a child's own console under a pseudo-terminal: Wine gives a process
# started without a terminal consoles that answer no code page, so in the suite's own run the test
# skips. Here the suite runs on a terminal, and the test must have run to its end and passed.
#   check-console-code-pages.sh PREFIX CONFORMANCE_TESTS ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1 suite=$2 artefacts=$3
test_name=ChildConsole.AChildWithAConsoleOfItsOwnKeepsItsCodePagesThere
mkdir -p "$artefacts"
cd "$artefacts"
rm -f code-pages.xml
script -qec "$here/../../tools/wine/run-in-prefix.sh $prefix $suite --gtest_filter=$test_name --gtest_output=xml:code-pages.xml" \
  /dev/null >terminal.log 2>&1 || true
if [[ ! -f code-pages.xml ]]; then
  echo "FAIL: the suite wrote no report; terminal output in $artefacts/terminal.log"
  exit 1
fi
if grep -q 'result="completed"' code-pages.xml && grep -q 'failures="0"' code-pages.xml &&
  ! grep -q '<failure' code-pages.xml; then
  echo "ok: $test_name passed on a pseudo-terminal"
  exit 0
fi
echo "FAIL: $test_name did not pass on a pseudo-terminal:"
cat code-pages.xml
exit 1

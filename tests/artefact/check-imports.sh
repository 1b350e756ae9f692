#!/usr/bin/env bash
# The program may import KnownDLLs only: Windows maps those from the system directory whatever
# folder the program starts in, and any other DLL would be searched for beside the program first.
# ntdll.dll is mapped into every process before the program's imports are resolved.
#   check-imports.sh OBJDUMP PROGRAM
set -euo pipefail
objdump=$1 program=$2
# In KnownDLLs on every Windows from 7 to 11.
allowed=" advapi32.dll comdlg32.dll gdi32.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll
  msvcrt.dll normaliz.dll nsi.dll ntdll.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll
  setupapi.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll "
allowed=${allowed//$'\n'/ }

mapfile -t imports < <("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: *//p' |
  tr -d '\r' | tr '[:upper:]' '[:lower:]' | sort -u)
((${#imports[@]})) || { echo "FAIL no import table found in $program"; exit 1; }
echo "imports: ${imports[*]}"
failures=0
for dll in "${imports[@]}"; do
  if [[ $allowed != *" $dll "* ]]; then
    echo "FAIL $dll is no KnownDLL: bind it at run time through SystemLibrary"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))

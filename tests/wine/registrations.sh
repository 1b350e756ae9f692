#!/usr/bin/env bash
# Prints the .reg file of the seeded registrations (see seed-product.sh): the product's, the
# lookalikes, and with "--unified" the technician app's. Every key it writes is deleted first.
#   registrations.sh USER [--unified]
set -euo pipefail
user=$1 unified=${2:-}
hklm='HKEY_LOCAL_MACHINE\Software'
hku='HKEY_USERS\S-1-5-21-0-0-0-1000\Software'
windows='Microsoft\Windows\CurrentVersion'
# Keys that the seeding owns: deleted, then written again below.
owned=(
  "$hklm\\Classes\\ostrelremote" "$hklm\\Classes\\ostrelremote-tool"
  "$hklm\\$windows\\Uninstall\\Ostrel Dizuza Davev"
  "$hklm\\WOW6432Node\\$windows\\Uninstall\\Ostrel Dizuza Davev"
  "$hku\\Classes\\ostrelremote" "$hku\\Classes\\ostreltech"
  "$hku\\$windows\\Uninstall\\Velmorant-Techniker"
)
echo 'Windows Registry Editor Version 5.00'
echo
for key in "${owned[@]}"; do printf '[-%s]\n\n' "$key"; done
# Values in shared keys: deleted the same way.
printf '[%s]\n"VelmorantRemoteStatus"=-\n"KelvaraUpdate"=-\n\n' "$hklm\\$windows\\Run"
printf '[%s]\n"VelmorantRemoteStatus"=-\n"VelmorantTechniker"=-\n"TarnwickSync"=-\n\n' \
  "$hku\\$windows\\Run"
sed "s/@USER@/$user/g" <<'REG'
[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]
"VelmorantRemoteStatus"="\"c:\\PROGRAM FILES\\velmorant\\VELMORANT.EXE\" --status"
"KelvaraUpdate"="\"C:\\Program Files\\Other Program\\other.exe\" --update"

[HKEY_LOCAL_MACHINE\Software\Classes\ostrelremote]
@="URL:Ostrel Dizuza Davev"
"URL Protocol"=""

[HKEY_LOCAL_MACHINE\Software\Classes\ostrelremote\DefaultIcon]
@="C:\\Program Files\\Velmorant\\Velmorant.exe,0"

[HKEY_LOCAL_MACHINE\Software\Classes\ostrelremote\shell\open\command]
@="\"C:/Program Files/./Velmorant/Velmorant.exe\" \"%1\""

[HKEY_LOCAL_MACHINE\Software\Classes\ostrelremote-tool\shell\open\command]
@="\"C:\\Program Files\\Velmorant Tools\\tool.exe\" \"%1\""

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel Dizuza Davev]
"DisplayName"="Ostrel Dizuza Davev"
"UninstallString"="\"C:\\Program Files\\Velmorant\\.\\Velmorant.exe\" --uninstall"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel Dizuza Davev\Components]
"Monitor"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel Dizuza Davev]
"DisplayName"="Ostrel Dizuza Davev"
"UninstallString"="\"C:\\Program Files\\Velmorant Tools\\tool.exe\" --uninstall"

[HKEY_USERS\S-1-5-21-0-0-0-1000\Software\Microsoft\Windows\CurrentVersion\Run]
"VelmorantRemoteStatus"="\"C:\\users\\@USER@\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe\" --status"
"TarnwickSync"="\"C:\\Program Files\\Other Program\\other.exe\" --sync"

[HKEY_USERS\S-1-5-21-0-0-0-1000\Software\Classes\ostrelremote]
"URL Protocol"=""

REG
[[ $unified == --unified ]] || exit 0
sed "s/@USER@/$user/g" <<'REG'
[HKEY_USERS\S-1-5-21-0-0-0-1000\Software\Microsoft\Windows\CurrentVersion\Run]
"VelmorantTechniker"="\"C:/Users/@USER@/AppData/Local/Programs/Velmorant-Techniker/Velmorant-Techniker.exe\" --autostart"

[HKEY_USERS\S-1-5-21-0-0-0-1000\Software\Classes\ostreltech]
"URL Protocol"=""

[HKEY_USERS\S-1-5-21-0-0-0-1000\Software\Classes\ostreltech\shell\open\command]
@="\"C:\\users\\@USER@\\AppData\\Local\\Programs\\Velmorant-Techniker\\Velmorant-Techniker.exe\" \"%1\""

[HKEY_USERS\S-1-5-21-0-0-0-1000\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmorant-Techniker]
"DisplayName"="Velmorant Techniker-App"
"UninstallString"="\"C:\\users\\@USER@\\AppData\\Local\\Programs\\Velmorant-Techniker\\Velmorant-Techniker.exe\" --uninstall"

REG

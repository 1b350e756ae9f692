// The smallest program that asks what the worker asks: one MessageBoxW with the worker's title,
// buttons and icon, nothing before it. Built like the program (same compiler, flags, static
// runtime, manifest) so that the time to its box is the floor for the program's start-up.
// Exit code: the button pressed.

#include <windows.h>

int wmain();

int wmain() {
  return MessageBoxW(nullptr, L"Ostrel Dizuza Davev auf diesem PC entfernen?",
                     L"Ostrel Dizuza Davev entfernen",
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND);
}

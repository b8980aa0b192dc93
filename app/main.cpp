// The program's entry: hands over to WinMain with the program's own module handle, as the
// C runtime's start-up does on Windows. The command line is not used.
#include <windows.h>

int main() {
  char commandLine[] = "";
  return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}

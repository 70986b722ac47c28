#pragma once

#include <windows.h>

// The console control handler that InstallSignalHandling registers, named
// here so that the tests can call it as the console would. Ctrl-C ends the
// process at once with status 255; Ctrl-Break sets the break flag. Closing
// the console, logging off and shutting down are left to the next handler
// (the system's, which ends the process).
BOOL WINAPI OnConsoleKey(DWORD event);

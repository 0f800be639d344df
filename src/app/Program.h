// Start-up and shutdown of the program around its one main window.
#pragma once

class TApplication;

// Creates the main window, shows it and runs the message loop until it closes. Returns the exit status:
// 0 after a normal end, 1 when the start failed (the error display has then shown why) or when the log
// could not take its pending entries as the program was made to end.
int RunProgram(TApplication& application);

// True when Qt has somewhere to show windows; otherwise the reason is printed.
bool DisplayAvailable();

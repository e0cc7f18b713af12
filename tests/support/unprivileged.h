#pragma once

// Root may read and write everything, so a case about permissions runs again as "nobody": a copy of the test
// program, with its temporary files where that user may go, runs just this function (and data row).
bool runningAsRoot();
void runUnprivileged(const char* testFunction, const char* dataTag = nullptr);

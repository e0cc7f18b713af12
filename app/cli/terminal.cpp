/*
 * Tells whether descriptor 2 is a terminal, by the Windows or POSIX call.
 */
#include "terminal.h"

#ifdef _WIN32
#include <io.h>
bool stderrIsTerminal() {
    return _isatty(2) != 0;
}
#else
#include <unistd.h>
bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}
#endif

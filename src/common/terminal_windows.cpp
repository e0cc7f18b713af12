#include "common/terminal.h"

#include <io.h>

bool Terminal::isTerminal(Stream stream) {
    const int fd = stream == Stream::Input ? 0 : stream == Stream::Output ? 1 : 2;
    return _isatty(fd) != 0;
}

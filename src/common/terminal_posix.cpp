/*
 * POSIX answers to the stream questions: isatty decides a terminal, console writing always
 * declines, and argv bytes pass through unchanged.
 */
#include "common/terminal.h"

#include <unistd.h>

bool Terminal::isTerminal(Stream stream) {
    const int fd = stream == Stream::Input ? STDIN_FILENO : stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
    return isatty(fd) != 0;
}

bool Terminal::writeToConsole(Stream, const QString&) {
    return false;
}

std::vector<QByteArray> Terminal::commandLineArguments(int argc, char* argv[]) {
    return std::vector<QByteArray>(argv, argv + argc);
}

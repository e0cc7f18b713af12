/*
 * Sends output to standard output, or straight to the console when it is a terminal, and error
 * text to standard error the same way. Later writes are dropped once the first failure's errno is
 * kept, and finish reports it.
 */
#include "streams.h"

#include "common/failure.h"
#include "common/terminal.h"

#include <cerrno>
#include <cstdio>

namespace {

int failure = 0; // errno of the first failed write

void remember(int error) {
    // A failure that left errno at 0 is kept as EIO, so it still counts.
    if (failure == 0)
        failure = error != 0 ? error : EIO;
}

} // namespace

namespace StandardOutput {

bool write(QByteArrayView bytes, bool flush) {
    if (failure != 0)
        return false;
    if (Terminal::isTerminal(Terminal::Stream::Output)) {
        // Bytes written earlier through stdio must come out before the console text.
        std::fflush(stdout);
        if (Terminal::writeToConsole(Terminal::Stream::Output, QString::fromUtf8(bytes)))
            return true;
    }
    // Cleared so that remember sees this write's error, not an older one.
    errno = 0;
    // No bytes may come with no buffer at all, which fwrite must not be handed.
    if ((!bytes.isEmpty() &&
         std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), stdout) != std::size_t(bytes.size())) ||
        (flush && std::fflush(stdout) != 0) || std::ferror(stdout)) {
        remember(errno);
        return false;
    }
    return true;
}

bool failed() {
    return failure != 0;
}

QString finish() {
    errno = 0;
    if (failure == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        remember(errno);
    return failure != 0 ? Failure::systemText(failure) : QString();
}

} // namespace StandardOutput

void printError(const QString& text) {
    if (Terminal::isTerminal(Terminal::Stream::Error) && Terminal::writeToConsole(Terminal::Stream::Error, text))
        return;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

#include "common/terminal.h"

#include <io.h>

// windows.h first: shellapi.h leans on its definitions.
#include <windows.h>

#include <shellapi.h>

bool Terminal::isTerminal(Stream stream) {
    const int fd = stream == Stream::Input ? 0 : stream == Stream::Output ? 1 : 2;
    return _isatty(fd) != 0;
}

bool Terminal::writeToConsole(Stream stream, const QString& text) {
    const HANDLE handle = ::GetStdHandle(stream == Stream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // Only a console has a mode; a pipe or a file takes the UTF-8 bytes.
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
        return false;
    DWORD written = 0;
    return ::WriteConsoleW(handle, text.utf16(), DWORD(text.size()), &written, nullptr) != 0;
}

std::vector<QByteArray> Terminal::commandLineArguments(int argc, char* argv[]) {
    // The runtime's argv is in the ANSI code page, which cannot hold every name: the system's own UTF-16 can.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<QByteArray>(argv, argv + argc);
    std::vector<QByteArray> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(QString::fromWCharArray(wide[i]).toUtf8());
    ::LocalFree(wide);
    return arguments;
}

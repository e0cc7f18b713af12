#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// What the program may ask about its standard streams, the same question on every system.
namespace Terminal {
enum class Stream { Input, Output, Error };

// The stream is an interactive terminal.
bool isTerminal(Stream stream);

// Writes `text` to the stream as its console shows text, when the stream is a console that takes text rather than
// bytes (Windows); false, with nothing written, elsewhere: the caller writes UTF-8 bytes then.
bool writeToConsole(Stream stream, const QString& text);

// The program's arguments as UTF-8 bytes, whatever the system hands them over as (UTF-16 on Windows).
std::vector<QByteArray> commandLineArguments(int argc, char* argv[]);
} // namespace Terminal

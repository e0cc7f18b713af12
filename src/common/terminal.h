#pragma once

// What the program may ask about its standard streams, the same question on every system.
namespace Terminal {
enum class Stream { Input, Output, Error };

// The stream is an interactive terminal.
bool isTerminal(Stream stream);
} // namespace Terminal

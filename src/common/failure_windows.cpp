/*
 * Turns Windows error numbers into Failure descriptions. The system's own message is used, except
 * for sharing and lock violations, which get a wording of their own. Trailing periods are removed
 * so that fromWindowsError can end the sentence itself.
 */
#include "common/failure.h"

#include <windows.h>

QString Failure::windowsSystemText(unsigned long error) {
    // The system's wording is about processes, and says nothing of the file being open elsewhere.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return QStringLiteral("It is in use by another program");
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text, so the pointer's address is passed cast
    // as the buffer and LocalFree releases it afterwards; MAX_WIDTH_MASK drops the message's own
    // line breaks.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                          nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    ::LocalFree(text);
    // The caller ends the sentence.
    while (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    // When the system has no text, or only periods, the number itself is shown, e.g. "System error
    // 1234".
    return message.isEmpty() ? QStringLiteral("System error %1").arg(error) : message;
}

Failure Failure::fromWindowsError(unsigned long error, const QString& whatFailed) {
    return Failure(whatFailed + QStringLiteral(": ") + windowsSystemText(error) + QLatin1Char('.'));
}

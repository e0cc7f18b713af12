#include "common/windowspaths.h"

#include <windows.h>

std::wstring WindowsPaths::longPath(const QString& path) {
    // A NUL would end the name early, at another file; the empty path reaches none.
    if (path.contains(QChar(0)))
        return {};
    std::wstring given = QString(path).replace(u'/', u'\\').toStdWString();
    if (given.empty())
        return given;
    // The system's own reading of "." and ".." and of the current folder and drive, which the extended form no
    // longer applies.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0)
            return given;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    return extendedLengthPath(QString::fromStdWString(full)).toStdWString();
}

#pragma once

#include <QStringView>

// The directory search's wildcard, as Windows matches it: "*" any run of characters, "?" exactly one, letters
// compared without regard to case. A pattern ending in ".*" also matches names without that dot ("*.*" matches
// every name). A pattern "*." followed by exactly three characters also matches names whose last extension
// starts with them ("*.htm" finds "page.html"), as the short 8.3 names make Windows do.
bool matchesWildcard(QStringView name, QStringView pattern);

#pragma once

#include <QString>

// A name as a terminal may show it: as it is, unless it holds control characters or bytes that are not UTF-8; then
// quoted as ls quotes it for the shell ('a'$'\n''b', 'caf'$'\351''.htm'), so that no name can move the cursor or
// clear the screen, and the shell gives back its bytes.
QString shownName(const QString& name);

// A name for a diff header: as it is, or in double quotes with C escapes when it holds control characters, quotes,
// backslashes or bytes outside ASCII, as git writes it and patch reads it.
QString headerName(const QString& name);

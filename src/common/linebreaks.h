#pragma once

#include <QString>

// The program's messages break lines with a carriage return, alone or before a line feed, as the window's boxes
// show them; a screen or a terminal wants a line feed for each.
QString withLineFeeds(const QString& text);

#pragma once

#include <QString>

// The application title: the name cut at its last blank until it is at most 40 characters, at least
// once; a name without a blank stays whole.
QString applicationTitleFor(const QString& productName);

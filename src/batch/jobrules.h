#pragma once

#include "batch/batchrun.h"

#include <QString>

// The two questions both programs ask of a run's jobs before it starts. Each has one answer, here, so that the
// window's consent and the command line's refusal cannot disagree.

// Whether the job's output could replace its own source: the source's folder, or the folder its link leads to (also
// when nothing is there yet), is the output folder. Folders are compared by identity, so any spelling of one counts.
bool replacesSource(const BatchJob& job);

// Whether the two jobs' sources are one file, links followed and compared by identity. Sources that cannot be reached
// are one file when their absolute paths are equal.
bool sameSourceFile(const BatchJob& a, const BatchJob& b);

// What sameSourceFile compares, for finding repeats in a long list without comparing every pair: the serialKey of
// the file a source leads to, so that a serial learnt elsewhere (a folder's listing) gives the same key.
QString sourceFileKey(const BatchJob& job);

// Whether upper-casing the source would break it: XHTML or other XML, by its name or by how it begins (xmlpage.h). A
// link is judged by the file it leads to. Only its first few KiB are read; a source that cannot be opened is not taken
// for XML here, its conversion tells why.
bool upperCaseWouldBreak(const QString& sourcePath);

// What both programs say of a file left alone for that, after its name.
inline const QString upperCaseBreaksReason = QStringLiteral("is XHTML; upper-case names would break it");

#pragma once

#include "request.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, UsageError } action = Action::UsageError;
    RunRequest request;
    QStringList filesFrom;  // one name a line
    QStringList files0From; // NUL-separated
    QString error;          // empty when the option parser has already said what was wrong
};

// The arguments as GNU programs read them (getopt_long): options and names in any order, "--" ending the options,
// "--name=value" or "--name value", any unambiguous abbreviation of a long name, "-oDIR" and grouped short flags.
ParsedCommandLine parseCommandLine(int argc, char* argv[]);

// A name as text, which gives its bytes back (on Linux every name does); otherwise its printable form goes to
// `unreadable`.
std::optional<QString> nameAsText(const QByteArray& bytes, QStringList& unreadable);

// An --exclude pattern with fnmatch's backslash escapes, as a pattern of ExcludeRules.
QString excludePattern(const QString& pattern);
// A name that matches only itself, as a pattern of ExcludeRules.
QString literalPattern(const QString& name);

#include "common/errorreport.h"
#include "common/paths.h"
#include "common/product.h"
#include "common/settings.h"
#include "common/standarddescriptors.h"
#include "common/terminal.h"
#include "files/temporaries.h"
#include "folders/filetree.h"
#include "plan.h"
#include "run.h"
#include "textwalk/codepage.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

namespace ExitCode {
constexpr int success = 0;
constexpr int someFailed = 1; // with --check or --diff: something would change
constexpr int usage = 2;      // with --check or --diff also: something could not be examined
} // namespace ExitCode

const QString& programName = Product::commandLineName;
const QString usageLine =
    QStringLiteral("Usage: %1 (-u|-l) (-o DIR | -i [--backup=SUFFIX]) [OPTION...] FILE|FOLDER...\n"
                   "       %1 (-u|-l) (--check | --diff) [OPTION...] FILE|FOLDER...\n"
                   "       %1 (-u|-l) [--check | --diff] [OPTION...] [-] < INPUT")
        .arg(programName);

// Arguments whose bytes are not text stand in the parsed list as a marker that no real argument can equal.
const QString unreadableMarker = QStringLiteral("\uFDD0orvalune-unreadable-");

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, UsageError } action = Action::UsageError;
    RunRequest request;
    QStringList filesFrom;  // one name a line
    QStringList files0From; // NUL-separated
    QString error;
};

// A name as text, when the file-system encoding gives it back byte for byte; otherwise its printable form goes to
// `unreadable`.
std::optional<QString> nameAsText(const QByteArray& bytes, QStringList& unreadable) {
    QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) == bytes)
        return text;
    unreadable.append(printableName(bytes));
    return std::nullopt;
}

// The program's arguments as text; an argument that is not text is replaced by a marker and kept in `unreadable`,
// so that it is never taken for another file.
QStringList argumentsOf(int argc, char* argv[], QStringList& unreadable) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const qsizetype index = unreadable.size();
        std::optional<QString> text = nameAsText(QByteArray(argv[i]), unreadable);
        arguments.append(text ? std::move(*text) : unreadableMarker + QString::number(index));
    }
    return arguments;
}

ParsedCommandLine parseCommandLine(const QStringList& arguments, const QStringList& unreadable) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const auto option = [](std::initializer_list<const char*> names, const char* value = nullptr) {
        QStringList list;
        for (const char* name : names)
            list.append(QString::fromLatin1(name));
        return QCommandLineOption(list, {}, value ? QString::fromLatin1(value) : QString());
    };
    const QCommandLineOption upper = option({"u", "upper"});
    const QCommandLineOption lower = option({"l", "lower"});
    const QCommandLineOption output = option({"o", "output"}, "DIR");
    const QCommandLineOption inPlace = option({"i", "in-place"});
    const QCommandLineOption backup = option({"backup"}, "SUFFIX");
    const QCommandLineOption extension = option({"ext"}, "EXT");
    const QCommandLineOption exclude = option({"exclude"}, "GLOB");
    const QCommandLineOption noDefaultExcludes = option({"no-default-excludes"});
    const QCommandLineOption filesFrom = option({"files-from"}, "FILE");
    const QCommandLineOption files0From = option({"files0-from"}, "FILE");
    const QCommandLineOption keepTree = option({"keep-tree"});
    const QCommandLineOption namesOnly = option({"names-only"});
    const QCommandLineOption check = option({"check"});
    const QCommandLineOption diff = option({"diff"});
    const QCommandLineOption nul = option({"z", "null"});
    const QCommandLineOption jobs = option({"j", "jobs"}, "N");
    const QCommandLineOption quiet = option({"q", "quiet"});
    const QCommandLineOption verbose = option({"v", "verbose"});
    const QCommandLineOption help = option({"h", "help"});
    const QCommandLineOption version = option({"V", "version"});
    parser.addOptions({upper,     lower,      output,   inPlace,   backup, extension, exclude, noDefaultExcludes,
                       filesFrom, files0From, keepTree, namesOnly, check,  diff,      nul,     jobs,
                       quiet,     verbose,    help,     version});

    ParsedCommandLine parsed;
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    if (parser.isSet(help)) {
        parsed.action = ParsedCommandLine::Action::Help;
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.action = ParsedCommandLine::Action::Version;
        return parsed;
    }
    RunRequest& request = parsed.request;
    request.action = parser.isSet(diff) ? RunAction::Diff : parser.isSet(check) ? RunAction::Check : RunAction::Convert;
    request.inPlace = parser.isSet(inPlace);
    request.backupSuffix = parser.value(backup);
    request.keepTree = parser.isSet(keepTree);
    request.scope = parser.isSet(namesOnly) ? TagScope::NamesOnly : TagScope::WholeTag;
    request.quiet = parser.isSet(quiet);
    request.verbose = parser.isSet(verbose);
    request.nulSeparated = parser.isSet(nul);
    request.excludes = parser.values(exclude);
    request.defaultExcludes = !parser.isSet(noDefaultExcludes);
    request.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    parsed.filesFrom = parser.values(filesFrom);
    parsed.files0From = parser.values(files0From);
    bool jobsValid = true;
    if (parser.isSet(jobs))
        request.jobs = parser.value(jobs).toInt(&jobsValid);
    for (const QString& value : parser.values(extension)) {
        for (QString each : value.split(u',')) {
            if (each.startsWith(u'.'))
                each.remove(0, 1);
            request.extensions.append(each);
        }
    }
    for (const QString& argument : parser.positionalArguments()) {
        if (argument.startsWith(unreadableMarker))
            request.unreadableNames.append(unreadable.value(argument.mid(unreadableMarker.size()).toInt()));
        else
            request.arguments.append(argument);
    }
    const QStringList outputs = parser.values(output);
    const bool examines = !request.writes();
    const bool namesGiven = !request.arguments.isEmpty() || !request.unreadableNames.isEmpty() ||
                            !parsed.filesFrom.isEmpty() || !parsed.files0From.isEmpty();
    request.filter = request.arguments == QStringList{QStringLiteral("-")} ||
                     (!namesGiven && !Terminal::isTerminal(Terminal::Stream::Input));
    const auto anyOf = [&](const QStringList& values) {
        return std::any_of(values.cbegin(), values.cend(),
                           [](const QString& v) { return v.startsWith(unreadableMarker); });
    };

    if (parser.isSet(upper) == parser.isSet(lower))
        parsed.error = QStringLiteral("Choose one case: -u or -l.");
    else if (parser.isSet(check) && parser.isSet(diff))
        parsed.error = QStringLiteral("Choose --check or --diff, not both.");
    else if (anyOf(outputs) || anyOf(parsed.filesFrom) || anyOf(parsed.files0From))
        parsed.error = QStringLiteral("A folder or list name is not valid UTF-8.");
    else if (outputs.size() > 1)
        parsed.error = QStringLiteral("Name one output folder with -o.");
    else if (request.inPlace && (!outputs.isEmpty() || examines))
        parsed.error = QStringLiteral("--in-place writes each file where it is: it goes with neither -o, --check "
                                      "nor --diff.");
    else if (parser.isSet(backup) && !request.inPlace)
        parsed.error = QStringLiteral("--backup goes with --in-place.");
    else if (parser.isSet(backup) && (request.backupSuffix.isEmpty() || request.backupSuffix.contains(u'/')))
        parsed.error = QStringLiteral("--backup takes a suffix such as .orig, without \"/\".");
    else if (!request.filter && !examines && !request.inPlace && outputs.isEmpty())
        parsed.error = QStringLiteral("Name an output folder with -o, or convert in place with -i.");
    else if (!jobsValid || request.jobs < 1)
        parsed.error = QStringLiteral("--jobs takes a whole number of at least 1.");
    else if (parser.isSet(extension) &&
             std::any_of(request.extensions.cbegin(), request.extensions.cend(),
                         [](const QString& e) { return e.isEmpty() || e.contains(u'/') || e.contains(u'.'); }))
        parsed.error = QStringLiteral("--ext takes extensions such as htm or htm,html,php.");
    else if (request.arguments.contains(QStringLiteral("-")) && !request.filter)
        parsed.error = QStringLiteral("\"-\" (standard input) is the only file of a run when it is named.");
    else if (request.filter &&
             (!parsed.filesFrom.isEmpty() || !parsed.files0From.isEmpty() || request.inPlace || !outputs.isEmpty()))
        parsed.error = QStringLiteral("Standard input is converted to standard output: no -o, -i or file lists "
                                      "with it.");
    else if (!request.filter && !namesGiven)
        parsed.error = QStringLiteral("Name at least one file or folder to convert.");
    if (!parsed.error.isEmpty())
        return parsed;

    parsed.action = ParsedCommandLine::Action::Run;
    request.mode = parser.isSet(upper) ? CaseMode::Upper : CaseMode::Lower;
    request.outputFolder = outputs.value(0);
    return parsed;
}

QString helpText() {
    return usageLine +
           QStringLiteral(
               "\n\n"
               "Changes the letter case of everything between \"<\" and \">\" in each FILE and writes the result\n"
               "under the same name into DIR, or with -i over the file itself. Encodings (UTF-8, UTF-16,\n"
               "single-byte code pages) and every byte outside tags are kept; files that are not text are left\n"
               "alone. A FOLDER contributes the files in it and in all its subfolders in the order of the\n"
               "window's \"Add All HTML Files In Folder\": names ending in .htm or .html (or in an extension of\n"
               "--ext), not starting with \"~\"; folders reached through symbolic links are not entered. With no\n"
               "FILE and standard input not a terminal, or with the FILE \"-\", standard input is converted to\n"
               "standard output. Files are converted in order; a later file whose output has the same name as an\n"
               "earlier one's is not converted and is reported.\n\n"
               "  -u, --upper             upper-case tags\n"
               "  -l, --lower             lower-case tags\n"
               "  -o, --output DIR        the output folder, created with its parents when missing; a file\n"
               "                          whose own folder it is is refused (see -i)\n"
               "  -i, --in-place          convert each file where it is (for a symbolic link, the file it\n"
               "                          points to); other hard links to the file keep the old text\n"
               "      --backup SUFFIX     with -i, first keep each file under its name followed by SUFFIX\n"
               "      --check             write nothing; print the files whose tags would change\n"
               "      --diff              write nothing; print a unified diff of what would change (text that is\n"
               "                          not UTF-8 is shown in UTF-8, its encoding named in the header)\n"
               "  -z, --null              with --check, end each printed path with NUL instead of a newline\n"
               "      --files-from FILE   also convert the paths listed in FILE, one a line (\"-\": standard\n"
               "                          input)\n"
               "      --files0-from FILE  the same with NUL-separated paths\n"
               "      --ext EXT[,EXT...]  the extensions folders are searched for (default: htm and html)\n"
               "      --exclude GLOB      leave out the names below a FOLDER that GLOB matches: without \"/\"\n"
               "                          the last name, with \"/\" the path below FOLDER (anchored by a\n"
               "                          leading \"/\"), a trailing \"/\" folders only; \"*\", \"?\", \"[...]\";\n"
               "                          repeatable\n"
               "      --no-default-excludes  enter .git, .hg and .svn folders too\n"
               "      --names-only        change only tag and attribute names; values, text, comments,\n"
               "                          scripts, styles and entities stay byte for byte\n"
               "      --keep-tree         write the files found in a FOLDER under their relative path below\n"
               "                          DIR, creating folders as needed, instead of all into DIR\n"
               "  -j, --jobs N            convert N files at a time (default: the number of cores); the\n"
               "                          messages and the exit status are those of one at a time\n"
               "  -q, --quiet             no progress line (it is drawn only when standard error is a terminal\n"
               "                          and TERM is set and not \"dumb\")\n"
               "  -v, --verbose           add the step to each failure and name each file written\n"
               "  -h, --help              show this help\n"
               "  -V, --version           show the version\n\n"
               "Each problem is one line on standard error, \"orvalune-cli: PATH: reason\", and the run goes on.\n"
               "That includes every folder that cannot be read, every name that is not valid UTF-8, every path\n"
               "over the system's limit, every file skipped by a rule, and a FOLDER in which no file is found.\n\n"
               "Exit status:\n"
               "  0  every file was converted; with --check or --diff: nothing would change\n"
               "  1  a file or folder could not be converted or examined; with --check or --diff: something\n"
               "     would change\n"
               "  2  usage error, the output folder cannot be made, or a backup name is a file of the run; with\n"
               "     --check or --diff also: something could not be read or examined, or standard output could\n"
               "     not be written (2 wins over 1)\n");
}

// Paths listed one a line, or NUL-separated; "-" reads standard input. False when the list cannot be read.
bool readList(const QString& name, char separator, QStringList& paths, QStringList& unreadable, Messages& messages) {
    QFile file;
    const bool opened = name == QStringLiteral("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                    : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    if (!opened) {
        messages.tell(name, QStringLiteral("could not read the list: ") + file.errorString());
        return false;
    }
    const QByteArray all = file.readAll();
    for (const QByteArray& entry : all.split(separator)) {
        const QByteArray bytes = separator == '\n' && entry.endsWith('\r') ? entry.chopped(1) : entry;
        if (bytes.isEmpty())
            continue;
        if (std::optional<QString> text = nameAsText(bytes, unreadable))
            paths.append(std::move(*text));
    }
    return true;
}

int runRequest(ParsedCommandLine& parsed, const QString& codePage) {
    RunRequest& request = parsed.request;
    Messages messages(request.verbose);
    const bool examines = !request.writes();
    const auto status = [&](bool changes) {
        if (examines)
            return messages.anyProblem() ? ExitCode::usage : changes ? ExitCode::someFailed : ExitCode::success;
        return messages.anyProblem() ? ExitCode::someFailed : ExitCode::success;
    };
    if (request.filter)
        return status(RunFilter(request, codePage, messages));

    for (const QString& list : parsed.filesFrom) {
        if (!readList(list, '\n', request.arguments, request.unreadableNames, messages))
            return ExitCode::usage;
    }
    for (const QString& list : parsed.files0From) {
        if (!readList(list, '\0', request.arguments, request.unreadableNames, messages))
            return ExitCode::usage;
    }
    if (!examines && !request.inPlace && IsFolder(request.outputFolder) != true) {
        if (QFileInfo::exists(request.outputFolder)) {
            messages.tell(request.outputFolder, QStringLiteral("the output folder is not a folder"));
            return ExitCode::usage;
        }
        if (!QDir().mkpath(request.outputFolder)) {
            messages.tell(request.outputFolder, QStringLiteral("the output folder does not exist and cannot be made"));
            return ExitCode::usage;
        }
        messages.detail(request.outputFolder, QStringLiteral("output folder made"));
    }
    const std::vector<BatchJob> jobs = PlanJobs(request, messages);
    if (const std::optional<BackupClash> clash = FindBackupClash(jobs, request)) {
        messages.tell(clash->source, QStringLiteral("its backup would replace \"%1\", a file of this run; nothing was "
                                                    "converted: choose another --backup suffix")
                                         .arg(clash->lost));
        return ExitCode::usage;
    }
    const QByteArray term = qgetenv("TERM");
    const bool progress =
        !request.quiet && !term.isEmpty() && term != "dumb" && Terminal::isTerminal(Terminal::Stream::Error);
    return status(RunJobs(jobs, request, codePage, progress, messages));
}

} // namespace

int main(int argc, char* argv[]) {
    ensureStandardDescriptors();
    removeTemporariesOnInterrupt();
    QCoreApplication application(argc, argv);
    QStringList unreadable;
    ParsedCommandLine parsed = parseCommandLine(argumentsOf(argc, argv, unreadable), unreadable);
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
        print(stdout, helpText());
        return ExitCode::success;
    case ParsedCommandLine::Action::Version:
        print(stdout, programName + QLatin1Char(' ') + Product::version + QLatin1Char('\n'));
        return ExitCode::success;
    case ParsedCommandLine::Action::UsageError:
        print(stderr, QStringLiteral("%1: %2\n%3\n").arg(programName, parsed.error, usageLine));
        return ExitCode::usage;
    case ParsedCommandLine::Action::Run:
        break;
    }
    const SettingsStore settings;
    if (const QString refusal = codePageSettingRefusal(settings); !refusal.isEmpty())
        print(stderr, programName + QStringLiteral(": ") + refusal + u'\n');
    return runRequest(parsed, ansiCodePage(settings));
}

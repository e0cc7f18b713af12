#include "codepage.h"
#include "errorreport.h"
#include "fileaccess.h"
#include "paths.h"
#include "plan.h"
#include "product.h"
#include "run.h"
#include "settings.h"
#include "standarddescriptors.h"
#include "terminal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <thread>

namespace {

namespace ExitCode {
constexpr int success = 0;
constexpr int someFailed = 1; // also: a check found files that would change
constexpr int usage = 2;
} // namespace ExitCode

const QString& programName = Product::commandLineName;
const QString usageLine =
    QStringLiteral("Usage: %1 (-u|--upper|-l|--lower) -o|--output DIR [OPTION...] FILE|FOLDER...\n"
                   "       %1 (-u|--upper|-l|--lower) --check [-o DIR] [OPTION...] FILE|FOLDER...")
        .arg(programName);

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, UsageError } action = Action::UsageError;
    RunRequest request;
    QString error;
};

int defaultJobs() {
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption upper(QStringList{QStringLiteral("u"), QStringLiteral("upper")});
    const QCommandLineOption lower(QStringList{QStringLiteral("l"), QStringLiteral("lower")});
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("DIR"));
    const QCommandLineOption extension(QStringLiteral("ext"), {}, QStringLiteral("EXT"));
    const QCommandLineOption keepTree(QStringLiteral("keep-tree"));
    const QCommandLineOption namesOnly(QStringLiteral("names-only"));
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption jobs(QStringList{QStringLiteral("j"), QStringLiteral("jobs")}, {}, QStringLiteral("N"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    parser.addOptions({upper, lower, output, extension, namesOnly, keepTree, check, jobs, quiet, help, version});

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
    request.check = parser.isSet(check);
    request.keepTree = parser.isSet(keepTree);
    request.scope = parser.isSet(namesOnly) ? TagScope::NamesOnly : TagScope::WholeTag;
    request.quiet = parser.isSet(quiet);
    request.jobs = defaultJobs();
    bool jobsValid = true;
    if (parser.isSet(jobs))
        request.jobs = parser.value(jobs).toInt(&jobsValid);
    if (parser.isSet(extension))
        request.extension = parser.value(extension);

    if (parser.isSet(upper) == parser.isSet(lower))
        parsed.error = QStringLiteral("Choose one case: -u or -l.");
    else if (request.check ? parser.values(output).size() > 1 : parser.values(output).size() != 1)
        parsed.error = QStringLiteral("Name one output folder with -o.");
    else if (!jobsValid || request.jobs < 1)
        parsed.error = QStringLiteral("--jobs takes a whole number of at least 1.");
    else if (request.extension.isEmpty())
        parsed.error = QStringLiteral("--ext takes an extension such as htm.");
    else if (parser.positionalArguments().isEmpty())
        parsed.error = QStringLiteral("Name at least one file or folder to convert.");
    if (!parsed.error.isEmpty())
        return parsed;

    parsed.action = ParsedCommandLine::Action::Run;
    request.mode = parser.isSet(upper) ? CaseMode::Upper : CaseMode::Lower;
    request.outputFolder = parser.value(output);
    request.arguments = parser.positionalArguments();
    return parsed;
}

QString helpText() {
    return usageLine +
           QStringLiteral("\n\n"
                          "Changes the letter case of everything between \"<\" and \">\" in each FILE and writes\n"
                          "the result under the same name into DIR. Encodings (UTF-8, UTF-16, single-byte code\n"
                          "pages) and every byte outside tags are kept. A FOLDER contributes the HTML files in it\n"
                          "and in all its subfolders, as \"Add All HTML Files In Folder\" finds them: names matching\n"
                          "*.EXT (\"htm\" also finds .html), ending in htm or html, not starting with \"~\".\n"
                          "Files are converted in that order; a later file whose output has the same name as an\n"
                          "earlier one's is not converted and is reported.\n\n"
                          "  -u, --upper        upper-case tags\n"
                          "  -l, --lower        lower-case tags\n"
                          "  -o, --output DIR   the output folder; it must exist\n"
                          "      --ext EXT      the extension folders are searched for (default: htm)\n"
                          "      --names-only   change only tag and attribute names; values, text, comments,\n"
                          "                     scripts, styles and entities stay byte for byte\n"
                          "      --keep-tree    write the files found in a FOLDER under their relative path below\n"
                          "                     DIR, creating folders as needed, instead of all into DIR\n"
                          "      --check        write nothing (DIR is not needed); print the files whose tags\n"
                          "                     would change\n"
                          "  -j, --jobs N       convert N files at a time (default: the number of cores); the\n"
                          "                     messages and the exit status are those of one at a time\n"
                          "  -q, --quiet        no progress line (it is shown only when standard error is a\n"
                          "                     terminal)\n"
                          "  -h, --help         show this help\n"
                          "  -V, --version      show the version\n\n"
                          "Failures are reported on standard error, one report per failure, and the run goes on\n"
                          "with the next file.\n\n"
                          "Exit status:\n"
                          "  0  every file was converted; with --check: no file would change\n"
                          "  1  a file or folder failed; with --check: a file would change or could not be read\n"
                          "  2  usage error, or the output folder does not exist\n");
}

// Prints each report as the window would show it, less the box.
class StreamErrorReporter : public ErrorReporter {
public:
    void report(const QString& description, const QString& location, int step) override {
        print(stderr, composeErrorReportLines(description, location, step));
        std::fflush(stderr);
        ++m_count;
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

int runRequest(const RunRequest& request, const QString& codePage) {
    if (!request.check && IsFolder(request.outputFolder) != true) {
        print(stderr,
              QStringLiteral("%1: the output folder \"%2\" does not exist.\n").arg(programName, request.outputFolder));
        return ExitCode::usage;
    }
    StreamErrorReporter walkReporter;
    const std::vector<BatchJob> jobs = PlanJobs(request, walkReporter);
    const bool allGood = RunJobs(jobs, request, codePage, !request.quiet && stderrIsTerminal());
    return allGood && walkReporter.count() == 0 ? ExitCode::success : ExitCode::someFailed;
}

} // namespace

int main(int argc, char* argv[]) {
    ensureStandardDescriptors();
    removeTemporariesOnInterrupt();
    QCoreApplication application(argc, argv);
    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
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
    return runRequest(parsed.request, ansiCodePage(settings));
}

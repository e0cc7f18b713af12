#include "changetagcase.h"
#include "codepage.h"
#include "errorreport.h"
#include "paths.h"
#include "product.h"
#include "settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

namespace ExitCode {
constexpr int success = 0;
constexpr int someFailed = 1;
constexpr int usage = 2;
} // namespace ExitCode

const QString programName = QStringLiteral("orvalune-cli");
const QString usageLine = QStringLiteral("Usage: orvalune-cli (-u|--upper|-l|--lower) -o|--output DIR FILE...");

// What one run is asked to do; later options add their fields here.
struct RunRequest {
    CaseMode mode = CaseMode::None;
    QString outputFolder;
    QStringList sources;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, UsageError } action = Action::UsageError;
    RunRequest request;
    QString error;
};

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption upper(QStringList{QStringLiteral("u"), QStringLiteral("upper")});
    const QCommandLineOption lower(QStringList{QStringLiteral("l"), QStringLiteral("lower")});
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("DIR"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    parser.addOptions({upper, lower, output, help, version});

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
    if (parser.isSet(upper) == parser.isSet(lower))
        parsed.error = QStringLiteral("Choose one case: -u or -l.");
    else if (parser.values(output).size() != 1)
        parsed.error = QStringLiteral("Name one output folder with -o.");
    else if (parser.positionalArguments().isEmpty())
        parsed.error = QStringLiteral("Name at least one file to convert.");
    if (!parsed.error.isEmpty())
        return parsed;

    parsed.action = ParsedCommandLine::Action::Run;
    parsed.request.mode = parser.isSet(upper) ? CaseMode::Upper : CaseMode::Lower;
    parsed.request.outputFolder = parser.value(output);
    parsed.request.sources = parser.positionalArguments();
    return parsed;
}

QString helpText() {
    return usageLine + QStringLiteral("\n\n"
                                      "Changes the letter case of everything between \"<\" and \">\" in each FILE and\n"
                                      "writes the result under the same name into DIR. Encodings (UTF-8, UTF-16,\n"
                                      "single-byte code pages) and every byte outside tags are kept.\n\n"
                                      "  -u, --upper        upper-case tags\n"
                                      "  -l, --lower        lower-case tags\n"
                                      "  -o, --output DIR   the output folder; it must exist\n"
                                      "  -h, --help         show this help\n"
                                      "  -V, --version      show the version\n\n"
                                      "Exit status: 0 when every file was written, 1 when any failed, 2 on a usage "
                                      "error.\n");
}

// Prints each report as the window would show it, less the box.
class StreamErrorReporter : public ErrorReporter {
public:
    void report(const QString& description, const QString& location, int step) override {
        QString text = composeErrorReport(description, location, step);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        print(stderr, text + QStringLiteral("\n\n"));
        std::fflush(stderr);
        ++m_count;
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

int convertAll(const RunRequest& request, const QString& codePage) {
    if (IsFolder(request.outputFolder) != true) {
        print(stderr,
              QStringLiteral("%1: the output folder \"%2\" does not exist.\n").arg(programName, request.outputFolder));
        return ExitCode::usage;
    }
    StreamErrorReporter reporter;
    BatchOutputs batch(codePage);
    for (const QString& source : request.sources)
        ChangeTagCase(source, request.mode, request.outputFolder, reporter, &batch);
    return reporter.count() == 0 ? ExitCode::success : ExitCode::someFailed;
}

} // namespace

int main(int argc, char* argv[]) {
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
    return convertAll(parsed.request, ansiCodePage(settings));
}

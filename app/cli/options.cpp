/*
 * Turns the program's arguments into a ParsedCommandLine. getopt_long walks the options and only
 * records what it sees. Help and version then return before any checking. Otherwise a single chain
 * of checks sets at most one error message; only a run that passes every check gets the Run
 * action, its case mode, output folder and kept names. Names arrive as bytes and are decoded by
 * nameAsText. An option value that cannot be decoded is an error. An operand that cannot be
 * decoded is kept in the request's unreadable names for the run to report.
 */
#include "options.h"

#include "common/product.h"
#include "common/terminal.h"
#include "folders/foldernames.h"
#include "shownnames.h"
#include "textwalk/keptnames.h"

#include <QDir>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include <getopt.h>

namespace {

// Long options without a short letter.
enum : int {
    // Numbering starts at 256 so no long-only option can equal a short option letter, which
    // getopt_long returns as its character value.
    backupOption = 256,
    extOption,
    excludeOption,
    noDefaultExcludesOption,
    filesFromOption,
    files0FromOption,
    keepTreeOption,
    namesOnlyOption,
    keepNamesOption,
    htmlNamesOption,
    allowXmlOption,
    checkOption,
    diffOption,
};

// getopt_long needs the closing all-zero entry. With a null flag pointer it returns each entry's
// last field, so the switch below sees the same value for "-u" and "--upper".
const option longOptions[] = {
    {"upper", no_argument, nullptr, 'u'},
    {"lower", no_argument, nullptr, 'l'},
    {"output", required_argument, nullptr, 'o'},
    {"in-place", no_argument, nullptr, 'i'},
    {"backup", required_argument, nullptr, backupOption},
    {"ext", required_argument, nullptr, extOption},
    {"exclude", required_argument, nullptr, excludeOption},
    {"no-default-excludes", no_argument, nullptr, noDefaultExcludesOption},
    {"files-from", required_argument, nullptr, filesFromOption},
    {"files0-from", required_argument, nullptr, files0FromOption},
    {"keep-tree", no_argument, nullptr, keepTreeOption},
    {"names-only", no_argument, nullptr, namesOnlyOption},
    {"keep-names", required_argument, nullptr, keepNamesOption},
    {"html-names", no_argument, nullptr, htmlNamesOption},
    {"allow-xml", no_argument, nullptr, allowXmlOption},
    {"check", no_argument, nullptr, checkOption},
    {"diff", no_argument, nullptr, diffOption},
    {"null", no_argument, nullptr, 'z'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// A value in a message, quoted as GNU programs quote it.
QString quoted(const QString& value) {
    // shownName changes a name only when it has to quote it. The changed form is used as it is;
    // any other value gets single quotes, so .orig is shown as '.orig'.
    const QString shown = shownName(value);
    return shown != value ? shown : u'\'' + value + u'\'';
}

constexpr int maxJobs = 1024;

// Only ASCII-style digit runs pass, so "+3", "-1" and " 4" fail. toInt fails on a value too large
// for int. "0" parses but fails the final test. `number` is written whenever the digit test
// passes, even if the result is then refused.
bool isPlainPositiveNumber(const QString& text, int& number) {
    bool ok = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
    if (ok)
        number = text.toInt(&ok);
    return ok && number >= 1;
}

} // namespace

// The decoded text is returned. Bytes that do not decode yield nullopt, and their printable form
// is added to `unreadable`, so the caller decides whether that is an error or a report.
std::optional<QString> nameAsText(const QByteArray& bytes, QStringList& unreadable) {
    // Names given with "/" on Windows are spelled with its own separator from here on.
    if (const std::optional<QString> text = decodeFileName(bytes))
        return QDir::toNativeSeparators(*text);
    unreadable.append(printableName(bytes));
    return std::nullopt;
}

// Turns each backslash escape into a one-character class. "a\*b" becomes "a[*]b". A lone trailing
// backslash in "ab\" becomes "ab[\]".
QString excludePattern(const QString& pattern) {
    QString converted;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'\\') {
            converted += pattern[i];
            continue;
        }
        // A trailing backslash stands for itself.
        converted += literalPattern(i + 1 < pattern.size() ? QString(pattern[++i]) : QStringLiteral("\\"));
    }
    return converted;
}

// Wraps each character the glob syntax treats as special in its own class, so "a?b" becomes
// "a[?]b" and matches only a literal question mark.
QString literalPattern(const QString& name) {
    QString pattern;
    for (const QChar c : name) {
        // A class of one character is that character, also for those the pattern syntax takes for its own.
        if (c == u'*' || c == u'?' || c == u'[' || c == u'\\')
            pattern += u'[' + c + u']';
        else
            pattern += c;
    }
    return pattern;
}

ParsedCommandLine parseCommandLine(int argc, char* argv[]) {
    ParsedCommandLine parsed;
    RunRequest& request = parsed.request;
    QStringList unreadable; // names in options that are not text
    // A value that does not decode becomes an empty string, and its name is kept in `unreadable`;
    // the check of optionNotText below turns that into the error.
    const auto text = [&](const char* bytes) { return nameAsText(QByteArray(bytes), unreadable).value_or(QString()); };

    // The parser's own messages begin with the name it is given as the program's.
    const QByteArray program = Product::commandLineName.toLocal8Bit();
    // `given` owns the bytes that `arguments` points into, so it must outlive the parse. The null
    // entry pushed after `count` is taken ends the argv array that getopt_long expects.
    std::vector<QByteArray> given = Terminal::commandLineArguments(argc, argv);
    std::vector<char*> arguments;
    for (QByteArray& argument : given)
        arguments.push_back(argument.data());
    const int count = int(arguments.size());
    arguments.push_back(nullptr);
    // getopt_long prefixes its own messages with argv[0], so they name the product and not the
    // path it was started by.
    arguments[0] = const_cast<char*>(program.constData());

    bool upper = false, lower = false, check = false, diff = false, nul = false, backup = false, help = false,
         version = false;
    QStringList outputs;
    QStringList excludes;
    QStringList extensions;
    QStringList keepNames;
    bool keepGiven = false;
    bool htmlNames = false;
    QString jobs;
    // With opterr set, getopt_long prints its own message for an unknown option or a missing
    // argument. That is why the default case returns with no error text, and main then prints only
    // the "Try --help" line.
    opterr = 1;
    for (;;) {
        // The colons after o and j mark the options that take a value. getopt_long moves operands
        // behind the options, so all of them start at optind.
        const int found = getopt_long(count, arguments.data(), "ulo:izj:qvhV", longOptions, nullptr);
        if (found == -1)
            break;
        switch (found) {
        case 'u':
            upper = true;
            break;
        case 'l':
            lower = true;
            break;
        case 'o':
            // A list rather than one value, so that a second -o is reported below instead of
            // silently replacing the first.
            outputs.append(text(optarg));
            break;
        case 'i':
            request.inPlace = true;
            break;
        case backupOption:
            backup = true;
            request.backupSuffix = text(optarg);
            break;
        case extOption:
            // "htm,,html" yields an empty extension, which the badExtension test rejects.
            extensions.append(text(optarg).split(u','));
            break;
        case excludeOption:
            excludes.append(text(optarg));
            break;
        case noDefaultExcludesOption:
            request.defaultExcludes = false;
            break;
        case filesFromOption:
            parsed.filesFrom.append(text(optarg));
            break;
        case files0FromOption:
            parsed.files0From.append(text(optarg));
            break;
        case keepTreeOption:
            request.keepTree = true;
            break;
        case namesOnlyOption:
            request.scope = TagScope::NamesOnly;
            break;
        case keepNamesOption:
            keepGiven = true;
            keepNames.append(text(optarg));
            break;
        case htmlNamesOption:
            htmlNames = true;
            break;
        case allowXmlOption:
            request.allowXml = true;
            break;
        case checkOption:
            check = true;
            break;
        case diffOption:
            diff = true;
            break;
        case 'z':
            nul = true;
            break;
        case 'j':
            jobs = text(optarg);
            break;
        case 'q':
            request.quiet = true;
            break;
        case 'v':
            request.verbose = true;
            break;
        case 'h':
            help = true;
            break;
        case 'V':
            version = true;
            break;
        default:
            return parsed; // the parser has told what it did not understand
        }
    }
    // Help and version are answered before any check, so "-h" still shows help next to conflicting
    // options. Help wins when both are given.
    if (help) {
        parsed.action = ParsedCommandLine::Action::Help;
        return parsed;
    }
    if (version) {
        parsed.action = ParsedCommandLine::Action::Version;
        return parsed;
    }
    // Only option values fill `unreadable`; operands go to request.unreadableNames and never make
    // this a usage error.
    const bool optionNotText = !unreadable.isEmpty();
    for (int i = optind; i < count; ++i) {
        if (std::optional<QString> name = nameAsText(QByteArray(arguments[std::size_t(i)]), request.unreadableNames))
            request.arguments.append(std::move(*name));
    }

    request.action = diff ? RunAction::Diff : check ? RunAction::Check : RunAction::Convert;
    request.nulSeparated = nul;
    // hardware_concurrency may return 0, hence the floor of 1. A valid -j replaces this value in
    // the checks below.
    request.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    for (const QString& pattern : std::as_const(excludes))
        request.excludes.append(excludePattern(pattern));
    // Only one leading dot is dropped: ".htm" becomes "htm", while "..htm" keeps a dot and is
    // refused as an extension.
    for (QString each : std::as_const(extensions)) {
        if (each.startsWith(u'.'))
            each.remove(0, 1);
        request.extensions.append(each);
    }
    const QString examining = diff ? QStringLiteral("--diff") : QStringLiteral("--check");
    const bool examines = check || diff;
    // Operands that did not decode still count as names, so they prevent filter mode and are
    // reported by the run.
    const bool namesGiven = !request.arguments.isEmpty() || !request.unreadableNames.isEmpty() ||
                            !parsed.filesFrom.isEmpty() || !parsed.files0From.isEmpty();
    // Filter mode means a lone "-", or no names at all with standard input not a terminal. "-"
    // together with other names is not filter mode and is refused further down.
    request.filter = request.arguments == QStringList{QStringLiteral("-")} ||
                     (!namesGiven && !Terminal::isTerminal(Terminal::Stream::Input));
    QString badName;
    // The repeated --keep-names values are joined so they parse as one comma list. badName
    // receives the name that broke the rule.
    std::optional<KeptNames> kept = KeptNames::parse(keepNames.join(u','), &badName);
    const auto badExtension =
        std::find_if(request.extensions.cbegin(), request.extensions.cend(),
                     [](const QString& e) { return e.isEmpty() || e.contains(u'/') || e.contains(u'.'); });

    // Only the first condition that holds is reported. Conflicting options are tested before bad
    // values, and bad values before missing names, so "-u -l --check -o x" yields only the case
    // message.
    QString& error = parsed.error;
    if (upper == lower)
        error = QStringLiteral("choose one case: -u (--upper) or -l (--lower)");
    else if (check && diff)
        error = QStringLiteral("--check and --diff cannot go together");
    else if (examines && !outputs.isEmpty())
        error = examining + QStringLiteral(" writes nothing: it cannot go with --output");
    else if (examines && request.inPlace)
        error = examining + QStringLiteral(" writes nothing: it cannot go with --in-place");
    else if (request.inPlace && !outputs.isEmpty())
        error = QStringLiteral("--in-place and --output cannot go together");
    else if (nul && !check)
        error = QStringLiteral("--null goes only with --check");
    else if (backup && !request.inPlace)
        error = QStringLiteral("--backup goes only with --in-place");
    else if (request.keepTree && outputs.isEmpty())
        error = QStringLiteral("--keep-tree goes only with --output");
    else if (keepGiven && request.scope != TagScope::NamesOnly)
        error = QStringLiteral("--keep-names goes only with --names-only");
    else if (htmlNames && request.scope != TagScope::NamesOnly)
        error = QStringLiteral("--html-names goes only with --names-only");
    else if (optionNotText)
        error = QStringLiteral("%1: the name is not valid UTF-8").arg(unreadable.constFirst());
    else if (outputs.size() > 1)
        error = QStringLiteral("only one output folder may be named");
    else if (outputs.contains(QString()))
        error = QStringLiteral("invalid zero-length output folder name");
    else if (backup && (request.backupSuffix.isEmpty() || request.backupSuffix.contains(u'/')))
        error = QStringLiteral("invalid backup suffix %1: a suffix such as .orig, without \"/\"")
                    .arg(quoted(request.backupSuffix));
    else if (excludes.contains(QString()))
        error = QStringLiteral("invalid zero-length --exclude pattern");
    else if (keepNames.contains(QString()))
        error = QStringLiteral("invalid zero-length --keep-names list");
    else if (!jobs.isNull() && !isPlainPositiveNumber(jobs, request.jobs))
        error = QStringLiteral("invalid number of jobs: %1").arg(quoted(jobs));
    // Each job is a thread started with the run, whatever the number of files.
    else if (request.jobs > maxJobs)
        error = QStringLiteral("invalid number of jobs: %1 (at most %2)").arg(quoted(jobs)).arg(maxJobs);
    else if (!kept)
        error = QStringLiteral("invalid name to keep %1: %2").arg(quoted(badName), KeptNames::rule());
    else if (badExtension != request.extensions.cend())
        error = QStringLiteral("invalid extension %1: --ext takes extensions such as htm or htm,html,php")
                    .arg(quoted(*badExtension));
    else if (request.arguments.count(QStringLiteral("-")) > 1)
        error = QStringLiteral("\"-\" (standard input) can be named only once");
    else if (!request.filter && !examines && !request.inPlace && outputs.isEmpty())
        error = QStringLiteral("name an output folder with -o, or convert in place with -i");
    else if (request.arguments.contains(QStringLiteral("-")) && !request.filter)
        error = QStringLiteral("\"-\" (standard input) is the only file of a run when it is named");
    else if (request.filter &&
             (!parsed.filesFrom.isEmpty() || !parsed.files0From.isEmpty() || request.inPlace || !outputs.isEmpty()))
        error = QStringLiteral("standard input is converted to standard output: no -o, -i or file lists with it");
    else if (!request.filter && !namesGiven)
        error = QStringLiteral("name at least one file or folder to convert");
    // On an error the action is left as the object was constructed, and the caller prints `error`.
    if (!error.isEmpty())
        return parsed;

    parsed.action = ParsedCommandLine::Action::Run;
    request.mode = upper ? CaseMode::Upper : CaseMode::Lower;
    // An empty string when no -o was given, as for -i, --check, --diff or filter runs.
    request.outputFolder = outputs.value(0);
    // kept is non-null here because an unparsable list stopped at the !kept check. The scope is
    // replaced, sharing the kept names, only when isEmpty reports false; otherwise it stays as
    // --names-only set it or as its default.
    kept->keepUndefinedNames(htmlNames);
    if (!kept->isEmpty())
        request.scope = TagScope(TagScope::NamesOnly, std::make_shared<const KeptNames>(std::move(*kept)));
    return parsed;
}

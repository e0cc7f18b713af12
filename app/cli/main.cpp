#include "common/errorreport.h"
#include "common/failure.h"
#include "common/fileattributes.h"
#include "common/filenames.h"
#include "common/paths.h"
#include "common/product.h"
#include "common/settings.h"
#include "common/standarddescriptors.h"
#include "common/terminal.h"
#include "files/outputfolder.h"
#include "files/temporaries.h"
#include "options.h"
#include "plan.h"
#include "run.h"
#include "streams.h"
#include "textwalk/codepage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

namespace ExitCode {
constexpr int success = 0;
constexpr int someFailed = 1; // with --check or --diff: something would change
constexpr int usage = 2;      // with --check or --diff also: something could not be examined
} // namespace ExitCode

const QString& programName = Product::commandLineName;
const QString tryHelp = QStringLiteral("Try '%1 --help'.\n").arg(programName);
const QString usageLine =
    QStringLiteral("Usage: %1 (-u|-l) (-o DIR | -i [--backup=SUFFIX]) [OPTION...] FILE|FOLDER...\n"
                   "       %1 (-u|-l) (--check | --diff) [OPTION...] FILE|FOLDER...\n"
                   "       %1 (-u|-l) [--check | --diff] [OPTION...] [-] < INPUT")
        .arg(programName);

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
               "earlier one's is not converted and is reported. Long options may be abbreviated; \"--\" ends the\n"
               "options.\n\n"
               "  -u, --upper             upper-case tags\n"
               "  -l, --lower             lower-case tags\n"
               "  -o, --output DIR        the output folder, created with its parents when something is written\n"
               "                          into it; inside a FOLDER it is passed over; a file whose own folder\n"
               "                          it is is refused (see -i)\n"
               "  -i, --in-place          convert each file where it is (for a symbolic link, the file it\n"
               "                          points to); other hard links to the file keep the old text\n"
               "      --backup SUFFIX     with -i, keep each file's text from before the run under its name\n"
               "                          followed by SUFFIX, also when the file does not change\n"
               "      --check             write nothing; print the files whose tags would change\n"
               "      --diff              write nothing; print a unified diff of what would change, for patch -p0\n"
               "                          or git apply -p0 (text that is not UTF-8 is shown in UTF-8, its\n"
               "                          encoding named in the header)\n"
               "  -z, --null              with --check, end each printed path with NUL instead of a newline,\n"
               "                          and print it as its bytes, unquoted\n"
               "      --files-from FILE   also convert the paths listed in FILE, one a line (\"-\": standard\n"
               "                          input); an empty name is reported\n"
               "      --files0-from FILE  the same with NUL-separated paths\n"
               "      --ext EXT[,EXT...]  the extensions folders are searched for (default: htm and html)\n"
               "      --exclude GLOB      leave out the names below a FOLDER that GLOB matches: without \"/\"\n"
               "                          the last name, with \"/\" the path below FOLDER (anchored by a\n"
               "                          leading \"/\"), a trailing \"/\" folders only; \"*\", \"?\", \"[...]\",\n"
               "                          \"\\\" makes the next character stand for itself; repeatable\n"
               "      --no-default-excludes  enter .git, .hg and .svn folders too\n"
               "      --names-only        change only tag and attribute names; values, text, comments,\n"
               "                          scripts, styles and entities stay byte for byte\n"
               "      --keep-names NAME[,NAME...]  with --names-only, leave these tag and attribute names\n"
               "                          exactly as they are (matched in any case; \"*\", \":\" and \".\" are part\n"
               "                          of a name, as in '*ngIf,viewBox'); repeatable\n"
               "      --allow-xml         with -u, convert XHTML and XML too; without it a file named .xhtml,\n"
               "                          .xht, .xml or .svg, or beginning with an XML declaration or a root\n"
               "                          element in the XHTML namespace, is left alone and reported, for\n"
               "                          upper-case names would break it\n"
               "      --keep-tree         with -o, write the files found in a FOLDER under their relative path\n"
               "                          below DIR, creating folders as needed, instead of all into DIR\n"
               "  -j, --jobs N            convert N files at a time, on N threads in all, which also share\n"
               "                          the pieces of large files (default: the number of cores); the\n"
               "                          messages and the exit status are those of one at a time\n"
               "  -q, --quiet             no progress line (it is drawn only when standard error is a terminal\n"
               "                          and TERM is set and not \"dumb\")\n"
               "  -v, --verbose           add the step to each failure and name each file written\n"
               "  -h, --help              show this help\n"
               "  -V, --version           show the version\n\n"
               "Each problem is one line on standard error, \"orvalune-cli: PATH: reason\" with the system's\n"
               "reason, and the run goes on. That includes every folder that cannot be read, every path over\n"
               "the system's limit, every file skipped by a rule, and a FOLDER in which no file is found. Names\n"
               "need not be UTF-8: any name is converted, and its output takes its bytes; names with control\n"
               "characters or bytes that are not UTF-8 are quoted as ls quotes them: 'caf'$'\\351''.htm'.\n\n"
               "Exit status:\n"
               "  0  every file was converted; with --check or --diff: nothing would change\n"
               "  1  a file or folder could not be converted or examined, or was left alone as XHTML, or\n"
               "     standard output could not be written; with --check or --diff: something would change\n"
               "  2  usage error, the output folder cannot be made, or a backup name is a file of the run; with\n"
               "     --check or --diff also: something could not be read or examined, or was left alone as\n"
               "     XHTML, or standard output could not be written (2 wins over 1)\n"
               "Options that cannot go together are a usage error: --check or --diff with -o or -i, -z without\n"
               "--check, --backup without -i, --keep-tree without -o, --keep-names without --names-only,\n"
               "\"-\" named twice.\n");
}

// Paths listed one a line, or NUL-separated; "-" reads standard input. False when the list cannot be read.
bool readList(const QString& name, char separator, QStringList& paths, QStringList& unreadable, Messages& messages) {
    QFile file;
    if (const QString refused = name == QStringLiteral("-")
                                    ? (file.open(stdin, QIODevice::ReadOnly) ? QString() : file.errorString())
                                    : OpenForReading(file, name);
        !refused.isEmpty()) {
        messages.tell(name, refused);
        return false;
    }
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        messages.tell(name, file.errorString());
        return false;
    }
    QList<QByteArray> entries = all.split(separator);
    // The end of the last entry is no entry of its own.
    if (entries.constLast().isEmpty())
        entries.removeLast();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArray& entry = entries[i];
        const QByteArray bytes = separator == '\n' && entry.endsWith('\r') ? entry.chopped(1) : entry;
        if (bytes.isEmpty())
            messages.tell(QStringLiteral("%1:%2").arg(name).arg(i + 1),
                          QStringLiteral("invalid zero-length file name"));
        else if (std::optional<QString> text = nameAsText(bytes, unreadable))
            paths.append(std::move(*text));
    }
    return true;
}

// Makes the folder and its parents; the system's reason when that fails, else "".
QString makeFolder(const QString& folder) {
    if (IsFolder(folder) == true)
        return {};
    // "a.html/" names no folder while a.html is a file: that is what is wrong, not that a.html exists.
    if (PathExists(WithoutTrailingSeparators(folder)))
        return Failure::systemText(ENOTDIR);
    std::error_code error;
    std::filesystem::create_directories(FileSystemPath(folder), error);
    return error ? QString::fromLocal8Bit(error.message()) : QString();
}

// The relative folder of the output tree, among `relatives`, that this drive takes for another spelling of it
// (exFAT and FAT do not tell upper from lower case), by that spelling; only names that differ only in case can.
QHash<QString, QString> foldedFolders(const OutputFolder& output, const std::vector<PlannedFolder>& folders) {
    QHash<QString, QString> first; // by the folded name
    QHash<QString, QString> folded;
    for (const PlannedFolder& folder : folders) {
        const QString key = folder.relative.toCaseFolded();
        const auto earlier = first.constFind(key);
        if (earlier == first.cend()) {
            first.insert(key, folder.relative);
            continue;
        }
        if (*earlier == folder.relative)
            continue;
        const QStringList names = folder.relative.split(Platform::separator);
        try {
            for (qsizetype i = 0; i < names.size(); ++i) {
                const OutputFolder parent(output, names.mid(0, i).join(u'/'), folder.relative);
                if (parent.foldsToAnotherName(names[i])) {
                    folded.insert(folder.relative, *earlier);
                    break;
                }
            }
        } catch (const Failure&) {
            // Not made: its files say so as they fail.
        }
    }
    return folded;
}

// Jobs whose output folder is another folder of the tree under another spelling would replace that folder's outputs:
// they are left alone and told.
void leaveFoldedFoldersAlone(PlannedRun& planned, const OutputFolder& output, const RunRequest& request,
                             Messages& messages) {
    const QHash<QString, QString> folded = foldedFolders(output, planned.folders);
    if (folded.isEmpty())
        return;
    std::vector<BatchJob> kept;
    for (BatchJob& job : planned.jobs) {
        const std::optional<QString> relative = PathBelow(job.outputFolder, request.outputFolder);
        const auto other = relative ? folded.constFind(*relative) : folded.cend();
        if (other == folded.cend()) {
            kept.push_back(std::move(job));
            continue;
        }
        messages.tell(job.source, QStringLiteral("not converted: \"%1\" in the output folder is the folder \"%2\" on "
                                                 "this drive, which does not tell upper from lower case")
                                      .arg(job.outputFolder, PathInFolder(request.outputFolder, *other)));
        planned.leftAlone.push_back(job.source);
    }
    planned.jobs = std::move(kept);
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
    PlannedRun planned = PlanJobs(request, messages);
    if (const std::optional<BackupClash> clash = FindBackupClash(planned.jobs, request)) {
        messages.tell(clash->source, QStringLiteral("its backup would replace \"%1\", a file of this run; nothing was "
                                                    "converted: choose another --backup suffix")
                                         .arg(clash->lost));
        return ExitCode::usage;
    }
    // The output folder only once something is to be written into it: a FIFO or a device is never converted.
    const bool anySource = std::any_of(planned.jobs.cbegin(), planned.jobs.cend(),
                                       [](const BatchJob& job) { return IsOrdinaryFile(job.source); });
    std::shared_ptr<BatchOutputs::OpenNamedFolders> held;
    if (anySource && request.writes() && !request.inPlace) {
        const bool existed = PathExists(request.outputFolder);
        if (const QString reason = makeFolder(request.outputFolder); !reason.isEmpty()) {
            messages.tell(request.outputFolder, reason);
            return ExitCode::usage;
        }
        if (!existed)
            messages.detail(request.outputFolder, QStringLiteral("output folder made"));
        // Held from here to the end of the run: the name swapped for a link meanwhile leads nowhere the run writes.
        std::shared_ptr<OutputFolder> output;
        try {
            output = std::make_shared<OutputFolder>(request.outputFolder, request.outputFolder);
        } catch (const Failure& failure) {
            messages.tellFailure(failure.description(), {{request.outputFolder, request.outputFolder}});
            return ExitCode::usage;
        }
        // One this run made is its own: what is there now must be that folder, not a link put in its place.
        if (!existed && IsSymbolicLink(WithoutTrailingSeparators(request.outputFolder))) {
            messages.tell(request.outputFolder, QStringLiteral("became a symbolic link as it was made; nothing was "
                                                               "converted"));
            return ExitCode::someFailed;
        }
        // Made for folders of sources, it shows their names to no one they do not show them to, as cp -r keeps a
        // private folder private.
        if (!existed) {
            std::uint32_t bits = 07777;
            for (const QString& argument : request.arguments) {
                if (IsFolder(argument) == true) {
                    if (const std::optional<FileIdentity> folder = linkedFileIdentity(argument))
                        bits &= folder->permissions;
                }
            }
            output->keepOnlyPermissions(bits);
        }
        held = std::make_shared<BatchOutputs::OpenNamedFolders>();
        held->insert(WithoutTrailingSeparators(request.outputFolder), output);
        // A folder of the tree that cannot be made shows as each of its files' failed write. Each is made from the one
        // above it, never through a link, with its source folder's permissions as cp -r gives them.
        for (const PlannedFolder& folder : planned.folders) {
            try {
                makeFoldersBelow(*output, folder.relative, folder.sourceRoot, folder.relative);
            } catch (const Failure&) {
            }
        }
        leaveFoldedFoldersAlone(planned, *output, request, messages);
    }
    const QByteArray term = qgetenv("TERM");
    const bool progress =
        !request.quiet && !term.isEmpty() && term != "dumb" && Terminal::isTerminal(Terminal::Stream::Error);
    return status(RunJobs(planned.jobs, request, codePage, progress, messages, planned.leftAlone, std::move(held)));
}

// The status of a run whose standard output failed: a failure, told once.
int withStandardOutput(int status, int failed) {
    const QString reason = StandardOutput::finish();
    if (reason.isEmpty())
        return status;
    printError(QStringLiteral("%1: write error: %2\n").arg(programName, reason));
    return std::max(status, failed);
}

} // namespace

int main(int argc, char* argv[]) {
    ensureStandardDescriptors();
    removeTemporariesOnInterrupt();
    ParsedCommandLine parsed = parseCommandLine(argc, argv);
    QCoreApplication application(argc, argv);
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
        StandardOutput::write(helpText().toLocal8Bit());
        return withStandardOutput(ExitCode::success, ExitCode::someFailed);
    case ParsedCommandLine::Action::Version:
        StandardOutput::write((programName + QLatin1Char(' ') + Product::version + QLatin1Char('\n')).toLocal8Bit());
        return withStandardOutput(ExitCode::success, ExitCode::someFailed);
    case ParsedCommandLine::Action::UsageError:
        printError((parsed.error.isEmpty() ? QString() : programName + QStringLiteral(": ") + parsed.error + u'\n') +
                   tryHelp);
        return ExitCode::usage;
    case ParsedCommandLine::Action::Run:
        break;
    }
    const SettingsStore settings;
    if (const QString refusal = codePageSettingRefusal(settings); !refusal.isEmpty())
        printError(programName + QStringLiteral(": ") + refusal + u'\n');
    const int status = runRequest(parsed, ansiCodePage(settings));
    return withStandardOutput(status, parsed.request.writes() ? ExitCode::someFailed : ExitCode::usage);
}

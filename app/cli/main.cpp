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
#include "folders/directory.h"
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
               "      --html-names        with --names-only, change only the names HTML, SVG and MathML\n"
               "                          define; custom elements (my-card), framework syntax (:x, @x, [x],\n"
               "                          (x), *x, #x) and unknown names (MyComponent, itemId) stay as written\n"
               "      --allow-xml         with -u, convert XHTML and XML too; without it a file named .xhtml,\n"
               "                          .xht, .xml or .svg, or beginning with an XML declaration or a root\n"
               "                          element in the XHTML namespace, is left alone and reported, for\n"
               "                          upper-case names would break it\n"
               "      --keep-tree         with -o, write the files found in a FOLDER under their relative path\n"
               "                          below DIR, creating folders as needed, instead of all into DIR\n"
               "  -j, --jobs N            convert N files at a time, on N threads in all, which also share\n"
               "                          the pieces of large files (default: the number of cores; at most\n"
               "                          1024); the messages and the exit status are those of one at a time\n"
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
               "--check, --backup without -i, --keep-tree without -o, --keep-names or --html-names without\n"
               "--names-only, \"-\" named twice.\n");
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

// Whether a folder on the way to `relative` below the output folder is listed under another spelling: the drive took
// this spelling for an earlier one's.
bool spelledOtherwise(const OutputFolder& output, const QString& relative) {
    const QStringList names = relative.split(Platform::separator);
    try {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (OutputFolder(output, names.mid(0, i).join(u'/'), relative).spellingOf(names[i]))
                return true;
        }
    } catch (const Failure&) {
        // Not made: its files say so as they fail.
    }
    return false;
}

// Thrown through the walk when the run wants nothing more.
struct RunAbandoned {};

// A place that only tells something.
PlanItem toldOnly(PlanNote note) {
    PlanItem item;
    item.notes.push_back(std::move(note));
    return item;
}

// Whether the folder holds any entry; false when it cannot be read.
bool holdsAnything(const QString& folder) {
    bool any = false;
    try {
        Directory(folder, Directory::Links::Follow).read([&](const DirectoryEntry&) { any = true; });
    } catch (const FileSystemFailure&) {
    }
    return any;
}

// What the run's producer found that decides its exit status.
struct Produced {
    bool refused = false; // the output folder could not be made, or a backup would replace a file of the run
};

// The places of a run converting into an output folder, handed on as found. The folder is made when its first
// ordinary file comes (a FIFO or a device is never converted): the places before it wait until then, and when it
// cannot be made no job runs and only the notes are told, that failure last.
void intoOutputFolder(const RunRequest& request, const PlanFeed& give, Produced& produced,
                      BatchOutputs::OpenNamedFolders& openFolders) {
    const auto pass = [&](PlanItem&& item) {
        if (!give(std::move(item)))
            throw RunAbandoned();
    };
    std::shared_ptr<OutputFolder> output;
    // Folders of the tree whose names differ only in case are one folder on some drives: the later spelling's jobs
    // would replace the earlier one's outputs.
    QHash<QString, QString> firstSpelling; // by the folded relative path
    QHash<QString, QString> foldedAway;    // output folder -> the folder it is on this drive
    // A folder of the tree that cannot be made shows as each of its files' failed write. Each is made from the one
    // above it, never through a link, with its source folder's permissions as cp -r gives them.
    const auto makeTreeFolder = [&](PlanItem& item) {
        if (item.folder) {
            try {
                makeFoldersBelow(*output, item.folder->relative, item.folder->sourceRoot, item.folder->relative);
            } catch (const Failure&) {
            }
            const QString& relative = item.folder->relative;
            const QString key = relative.toCaseFolded();
            const auto first = firstSpelling.constFind(key);
            if (first == firstSpelling.cend())
                firstSpelling.insert(key, relative);
            else if (*first != relative && spelledOtherwise(*output, relative))
                foldedAway.insert(request.outputFolder + Platform::separator + relative,
                                  request.outputFolder + Platform::separator + *first);
        }
        const auto other = item.job ? foldedAway.constFind(item.job->outputFolder) : foldedAway.cend();
        if (other == foldedAway.cend())
            return;
        item.notes.push_back(
            [source = item.job->source, folder = item.job->outputFolder, other = *other](Messages& messages) {
                messages.tell(source, QStringLiteral("not converted: \"%1\" in the output folder is the folder \"%2\" "
                                                     "on this drive, which does not tell upper from lower case")
                                          .arg(folder, other));
            });
        item.leftAlone = item.job->source;
        item.job.reset();
    };
    // Held from the moment it is there to the end of the run: the name swapped for a link meanwhile leads nowhere
    // the run writes. "" when it is held, else why not.
    const auto hold = [&](bool existed) -> QString {
        try {
            output = std::make_shared<OutputFolder>(request.outputFolder, request.outputFolder);
        } catch (const Failure& failure) {
            QString reason = failure.description().mid(request.outputFolder.size() + 2);
            reason.chop(reason.endsWith(u'.') ? 1 : 0);
            return reason;
        }
        if (existed)
            return {};
        // One this run made is its own: what is there now must be that folder, not a link put in its place.
        if (IsSymbolicLink(WithoutTrailingSeparators(request.outputFolder)))
            return QStringLiteral("became a symbolic link as it was made; nothing was converted");
        // Made for folders of sources, it shows their names to no one they do not show them to, as cp -r keeps a
        // private folder private.
        std::uint32_t bits = 07777;
        for (const QString& argument : request.arguments) {
            if (IsFolder(argument) == true) {
                if (const std::optional<FileIdentity> folder = linkedFileIdentity(argument))
                    bits &= folder->permissions;
            }
        }
        output->keepOnlyPermissions(bits);
        return {};
    };
    std::vector<PlanItem> held;
    bool made = false;
    QString failure;
    PlanJobs(request, [&](PlanItem&& item) {
        if (!failure.isEmpty()) {
            item.job.reset();
            return pass(std::move(item));
        }
        if (!made && !(item.job && IsOrdinaryFile(item.job->source))) {
            held.push_back(std::move(item));
            return;
        }
        if (!made) {
            const bool existed = PathExists(request.outputFolder);
            failure = makeFolder(request.outputFolder);
            if (failure.isEmpty())
                failure = hold(existed);
            if (failure.isEmpty())
                openFolders.insert(WithoutTrailingSeparators(request.outputFolder), output);
            if (!failure.isEmpty()) {
                for (PlanItem& earlier : held) {
                    earlier.job.reset();
                    pass(std::move(earlier));
                }
                held.clear();
                item.job.reset();
                return pass(std::move(item));
            }
            made = true;
            for (PlanItem& earlier : held) {
                makeTreeFolder(earlier);
                pass(std::move(earlier));
            }
            held.clear();
            if (!existed)
                pass(toldOnly([folder = request.outputFolder](Messages& messages) {
                    messages.detail(folder, QStringLiteral("output folder made"));
                }));
        }
        makeTreeFolder(item);
        pass(std::move(item));
    });
    for (PlanItem& item : held)
        pass(std::move(item));
    if (!failure.isEmpty()) {
        produced.refused = true;
        pass(
            toldOnly([folder = request.outputFolder, failure](Messages& messages) { messages.tell(folder, failure); }));
    }
}

// The places of a run in place that keeps backups, which must all be known before the first is converted: no backup
// may replace a file of the run, and the files left alone get theirs before anything changes.
void inPlaceWithBackups(const RunRequest& request, const PlanFeed& give, Produced& produced) {
    std::vector<PlanItem> items;
    PlanJobs(request, [&](PlanItem&& item) { items.push_back(std::move(item)); });
    std::vector<BatchJob> jobs;
    for (const PlanItem& item : items)
        if (item.job)
            jobs.push_back(*item.job);
    const std::optional<BackupClash> clash = FindBackupClash(jobs, request);
    jobs = {};
    for (PlanItem& item : items) {
        if (clash)
            item.job.reset();
        else if (!item.leftAlone.isEmpty())
            if (std::optional<PlanNote> failed = BackUpLeftAlone(item.leftAlone, request))
                item.notes.push_back(std::move(*failed));
        if (!give(std::move(item)))
            return;
    }
    if (clash) {
        produced.refused = true;
        give(toldOnly([clash = *clash](Messages& messages) {
            messages.tell(clash.source,
                          QStringLiteral("its backup would replace \"%1\", a file of this run; nothing was "
                                         "converted: choose another --backup suffix")
                              .arg(clash.lost));
        }));
    }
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
    const bool intoFolder = request.writes() && !request.inPlace;
    // An output may replace a file already in the output folder only when that file is no source of the run, found
    // early or late: then every source is known first, by identity. Into an empty folder there is nothing to lose.
    std::shared_ptr<SourceIdentities> sources;
    if (intoFolder && holdsAnything(request.outputFolder)) {
        sources = std::make_shared<SourceIdentities>();
        EveryCandidate(request, [&](const QString& path) {
            if (const std::optional<FileIdentity> file = linkedFileIdentity(path))
                sources->add(file->device, file->inode);
        });
    }
    Produced produced;
    // Filled by the producer before it hands over the first job into the output folder.
    const auto openFolders = std::make_shared<BatchOutputs::OpenNamedFolders>();
    const auto produce = [&](const PlanFeed& give) {
        try {
            if (intoFolder)
                intoOutputFolder(request, give, produced, *openFolders);
            else if (request.writes() && !request.backupSuffix.isEmpty())
                inPlaceWithBackups(request, give, produced);
            else
                PlanJobs(request, [&](PlanItem&& item) {
                    if (!give(std::move(item)))
                        throw RunAbandoned();
                });
        } catch (const RunAbandoned&) {
        }
    };
    const QByteArray term = qgetenv("TERM");
    const bool progress =
        !request.quiet && !term.isEmpty() && term != "dumb" && Terminal::isTerminal(Terminal::Stream::Error);
    const int outcome =
        status(RunJobs(produce, request, codePage, progress, messages, std::move(sources), openFolders));
    return produced.refused ? int(ExitCode::usage) : outcome;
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

#include "folders/htmlfiles.h"

#include "common/errorreport.h"
#include "common/fileattributes.h"
#include "common/paths.h"
#include "common/platform.h"
#include "folders/folderscan.h"

namespace {
const QString treeLocation = reportLocation(QStringLiteral("AddFolder"), QStringLiteral("HtmlFilesInTree"));
} // namespace

bool IsHtmlFileName(const QString& path) {
    return path.right(3).compare(QLatin1String("HTM"), Qt::CaseInsensitive) == 0 ||
           path.right(4).compare(QLatin1String("HTML"), Qt::CaseInsensitive) == 0;
}

QStringList HtmlFilesInTree(const QString& folder, const QString& extension, ErrorReporter& reporter,
                            const std::function<void()>& yield) {
    Procedure p(reporter, treeLocation);
    return HtmlFilesInTree(folder, extension, p, yield).paths;
}

// The tree's files in the scan's order: the folder and every subfolder, in each the names the listing finds for
// `pattern`, less those starting with "~" and those `keep` refuses.
static FoundFiles filesInTree(const QString& folder, const QString& pattern, Procedure& p,
                              const std::function<void()>& yield, const std::function<bool(const QString&)>& keep) {
    QStringList folders;
    p.step(114, [&] { folders.append(folder.endsWith(Platform::separator) ? folder : folder + Platform::separator); });
    // The scan hands over the names it saw, so each folder is read once.
    FolderScan scan(FileNameRule::wildcard(pattern, false));
    p.step(116, [&] { scan.run(folders, true, p.reporter(), yield); });
    FoundFiles found;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // A few hundred thousand paths take longer to make than a window may freeze.
        if (yield)
            yield();
        FolderFiles files;
        p.step(122, [&] { files = scan.filesAt(i); });
        for (qsizetype k = 0; k < files.names.size(); ++k) {
            QString path = folders.at(i) + files.names.at(k);
            if (!keep(path))
                continue;
            found.paths.append(std::move(path));
            found.serials.push_back(files.serials.empty() ? std::nullopt : files.serials[std::size_t(k)]);
        }
    }
    return found;
}

FoundFiles HtmlFilesInTree(const QString& folder, const QString& extension, Procedure& p,
                           const std::function<void()>& yield, int* notHtml) {
    return filesInTree(folder, QStringLiteral("*.") + extension, p, yield, [notHtml](const QString& path) {
        const bool html = IsHtmlFileName(path);
        if (!html && notHtml)
            ++*notHtml;
        return html;
    });
}

FoundFiles FilesInDroppedFolder(const QString& folder, Procedure& p, const std::function<void()>& yield) {
    static constexpr int hiddenArchive = Attribute::hidden | Attribute::archive;
    // The listing keeps only files that exist, so the attributes are all that is left to read.
    FoundFiles found = filesInTree(folder, QStringLiteral("*.*"), p, yield,
                                   [](const QString& path) { return FileAttributes(path) != hiddenArchive; });
    for (QString& path : found.paths)
        path = NormalizeBackslashes(path);
    return found;
}

#include "batch/jobrules.h"

#include "common/paths.h"
#include "files/outputfolder.h"
#include "files/sourcefile.h"
#include "textwalk/xmlpage.h"

#include <QDir>
#include <QFileInfo>

bool replacesSource(const BatchJob& job) {
    if (sameExistingFile(QFileInfo(job.source).absolutePath(), job.outputFolder))
        return true;
    // An output of the link's name could replace the file the link leads to.
    const QString target = IsSymbolicLink(job.source) ? LinkTarget(job.source) : QString();
    return !target.isEmpty() && sameExistingFile(QFileInfo(target).absolutePath(), job.outputFolder);
}

QString sourceFileKey(const BatchJob& job) {
    if (const std::optional<FileIdentity> file = linkedFileIdentity(job.source))
        return serialKey(file->serial());
    return QLatin1Char('/') + QDir::cleanPath(QFileInfo(job.source).absoluteFilePath());
}

bool sameSourceFile(const BatchJob& a, const BatchJob& b) {
    return sourceFileKey(a) == sourceFileKey(b);
}

bool upperCaseWouldBreak(const QString& sourcePath) {
    // A file that cannot be opened gets the system's reason from its conversion, not this one.
    QByteArray start(xmlLookahead, Qt::Uninitialized);
    try {
        SourceFile file(sourcePath);
        start.resize(qsizetype(file.read(reinterpret_cast<std::uint8_t*>(start.data()), std::size_t(start.size()))));
    } catch (const ReadFailure&) {
        return false;
    }
    // A link converts the file it leads to, so that file's name is the one that tells.
    const QString converted = CanonicalPath(sourcePath);
    return hasXmlName(converted.isEmpty() ? sourcePath : converted) || beginsAsXml(start);
}

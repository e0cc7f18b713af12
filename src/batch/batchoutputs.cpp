// What one run shares between its files: the code page, the folders it opened, the outputs it wrote.
#include "batch/changetagcase.h"

#include "common/errorreport.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/settings.h"
#include "files/descriptors.h"
#include "files/outputfolder.h"
#include "textwalk/codepage.h"
#include "textwalk/detection.h"
#include "textwalk/multibytewalk.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

// A multi-byte format counts only if the multi-byte walker knows its page. Any other name must be
// a known single-byte page.
bool readableCodePage(const QString& name) {
    const TextFormat format = codePageFormat(name);
    return format.multiByte ? MultiByteWalker::isKnown(format.codePage) : isSingleByteCodePage(name);
}

} // namespace

// Uses the same trimmed-name test as codePageSettingRefusal, so a setting that one rejects falls
// back to the default in the other.
QString ansiCodePage(const SettingsStore& settings) {
    const QString name = settings.read(Settings::codePage).trimmed();
    return readableCodePage(name) ? name : Settings::codePage.defaultValue;
}

// Returns an empty string when the setting is usable. Otherwise it returns a message naming the
// setting's key, the rejected value and the default read in its place.
QString codePageSettingRefusal(const SettingsStore& settings) {
    const QString name = settings.read(Settings::codePage).trimmed();
    if (readableCodePage(name))
        return {};
    return QStringLiteral(
               "The \"%1\" setting names \"%2\", which is no code page Orvalune reads; pages that declare no "
               "encoding are read in %3 instead.")
        .arg(Settings::codePage.key, name, Settings::codePage.defaultValue);
}

// The callback handed to SpareHandles empties the folder cache, so dropping cached folders is how
// this object gives descriptors back when they run short.
BatchOutputs::BatchOutputs(QString ansiCodePage)
    : m_ansiCodePage(std::move(ansiCodePage)), m_spare(std::make_unique<SpareHandles>([this] { m_folders.clear(); })),
      m_written(std::make_shared<WrittenOutputs>()) {}
BatchOutputs::~BatchOutputs() = default;

QString BatchOutputs::defaultCodePage() {
    return Settings::codePage.defaultValue;
}

// Folders are cached by the path as given. When the cache is full it is emptied whole rather than
// losing one entry: with a limit of 4, a fifth new path clears all four and leaves one. Folders
// already handed out stay usable by their holders.
std::shared_ptr<OutputFolder> BatchOutputs::outputFolder(const QString& path, const QString& whatFailed) {
    if (std::shared_ptr<OutputFolder> known = m_folders.value(path))
        return known;
    // Outputs come folder by folder, so a few open folders are enough however many a tree has.
    if (std::size_t(m_folders.size()) >= m_folderLimit)
        m_folders.clear();
    auto folder = std::make_shared<OutputFolder>(path, whatFailed);
    m_folders.insert(path, folder);
    return folder;
}

// A path below the named folder is opened from that folder's open root, from m_named if present,
// otherwise through outputFolder. The named folder itself returns the root. A deeper folder is
// cached under its path without trailing separators, so "a/b/" and "a/b" share one entry.
std::shared_ptr<OutputFolder> BatchOutputs::folder(const QString& path, const QString& named,
                                                   const QString& whatFailed) {
    const std::optional<QString> relative = PathBelow(path, named);
    if (!relative)
        return outputFolder(path, whatFailed);
    const QString top = WithoutTrailingSeparators(named);
    std::shared_ptr<OutputFolder> root = m_named ? m_named->value(top) : nullptr;
    if (!root)
        root = outputFolder(top, whatFailed);
    if (relative->isEmpty())
        return root;
    const QString key = WithoutTrailingSeparators(path);
    if (std::shared_ptr<OutputFolder> known = m_folders.value(key))
        return known;
    if (std::size_t(m_folders.size()) >= m_folderLimit)
        m_folders.clear();
    auto folder = std::make_shared<OutputFolder>(*root, *relative, whatFailed);
    m_folders.insert(key, folder);
    return folder;
}

// Each output is recorded twice, under its exact key and its case-folded key, so writtenInAnyCase
// can find an earlier output whose name differs only in case.
void BatchOutputs::recordWritten(const QString& folderIdentityKey, const QString& name, const QString& sourcePath,
                                 const FileIdentity& source) {
    m_written->record(outputKey(folderIdentityKey, name), sourcePath, source.device, source.inode);
    m_written->record(foldedOutputKey(folderIdentityKey, name), sourcePath, source.device, source.inode);
}

std::optional<BatchOutputs::Earlier> BatchOutputs::writtenInAnyCase(const QString& folderIdentityKey,
                                                                    const QString& name) const {
    return m_written->find(foldedOutputKey(folderIdentityKey, name));
}

// The "/?" joint keeps folded keys apart from exact ones: folder key K with name "A.htm" gives
// "K/?a.htm" here and "K/A.htm" from outputKey.
QString BatchOutputs::foldedOutputKey(const QString& folderIdentityKey, const QString& name) {
    return folderIdentityKey + QStringLiteral("/?") + name.toCaseFolded();
}

QString BatchOutputs::outputKey(const QString& folderIdentityKey, const QString& name) {
    return folderIdentityKey + QLatin1Char('/') + name;
}

// The output keeps the source's file name unchanged.
QString OutputFileName(const QString& sourcePath) {
    // Splitting the name on "." and joining the pieces again gives back the name itself; a name without "." is kept
    // rather than lost.
    return FileNameOf(sourcePath);
}

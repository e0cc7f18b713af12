#pragma once

#include "files/identity.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class ErrorReporter;
class Procedure;

// The job list keeps a path only when its name ends in HTM or HTML, in any letter case.
bool IsHtmlFileName(const QString& path);

// Files a folder intake found: their paths and, beside each, which file it is where the walk could tell.
struct FoundFiles {
    QStringList paths;
    std::vector<std::optional<FileSerial>> serials;
};

// What "Add All HTML Files In Folder" adds for `folder` and `extension`: the folder and every subfolder in the
// scan's order, in each the names the listing finds for "*." + extension, less those starting with "~" and those
// the job list would not keep; each path is the folder's path, the separator and the name. Failures are reported
// and the walk goes on; `yield` runs as often as the scan yields.
QStringList HtmlFilesInTree(const QString& folder, const QString& extension, ErrorReporter& reporter,
                            const std::function<void()>& yield);
// The same, its failures reported as steps of the caller's procedure (114 start list, 116 scan, 122 listing).
// `notHtml`, when given, counts the names the listing found that the job list would not keep.
FoundFiles HtmlFilesInTree(const QString& folder, const QString& extension, Procedure& p,
                           const std::function<void()>& yield, int* notHtml = nullptr);

// What a folder dropped on the job list adds: the same walk over every file ("*.*"), keeping the files that exist and
// are not plain hidden files (attributes exactly hidden and archive), each path normalised.
FoundFiles FilesInDroppedFolder(const QString& folder, Procedure& p, const std::function<void()>& yield);

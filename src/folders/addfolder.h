#pragma once

#include "folderfiles.h"
#include "foldernames.h"
#include "folderscan.h"
#include "htmlfiles.h"

#include <QString>

class Prompts;

// The folder picker: the chosen folder's path, or "" when cancelled.
QString BrowseForFolder(Prompts& prompts, const QString& prompt, const QString& initialFolder);

#pragma once

#include "folders/folderfiles.h"
#include "folders/foldernames.h"
#include "folders/folderscan.h"
#include "folders/htmlfiles.h"

#include <QString>

class Prompts;

// The folder picker: the chosen folder's path, or "" when cancelled.
QString BrowseForFolder(Prompts& prompts, const QString& prompt, const QString& initialFolder);

/*
 * Opens the folder picker through Prompts, returning its answer unchanged.
 */
#include "folders/addfolder.h"

#include "common/prompts.h"

QString BrowseForFolder(Prompts& prompts, const QString& prompt, const QString& initialFolder) {
    return prompts.browseForFolder(prompt, initialFolder);
}

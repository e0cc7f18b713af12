#include "addfolder.h"

#include "prompts.h"

QString BrowseForFolder(Prompts& prompts, const QString& prompt, const QString& initialFolder) {
    return prompts.browseForFolder(prompt, initialFolder);
}

#include "samples.h"

#include "controls.h"

void RecordSampleList(SettingsStore&, const QString&) {}

bool IsInList(const JobListView& list, const QString& path) {
    return list.items().entries().contains(path);
}

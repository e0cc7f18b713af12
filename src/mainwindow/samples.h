#pragma once

#include <QString>

class JobListView;
class SettingsStore;

// Records the sample files present now, scrambled, under "Snapshot".
void RecordSampleList(SettingsStore& settings, const QString& programFolder);

bool IsInList(const JobListView& list, const QString& path);

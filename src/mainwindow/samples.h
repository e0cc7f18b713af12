#pragma once

#include <QString>

#include <functional>

class JobListView;
class Prompts;
class SettingsStore;

// The key of the sample-list record.
inline const QString sampleKey = QStringLiteral("vortelia");

// Records the sample files present now, scrambled, under "Snapshot". Throws Failure.
void RecordSampleList(SettingsStore& settings, const QString& programFolder, const std::function<void()>& yield);

// Adds every recorded sample that still exists and is not listed yet, then offers to open the sample folder.
void LoadSampleFiles(JobListView& list, SettingsStore& settings, Prompts& prompts, const QString& programFolder,
                     const std::function<void()>& yield);

// Exact, case-sensitive comparison with every entry.
bool IsInList(const JobListView& list, const QString& path);

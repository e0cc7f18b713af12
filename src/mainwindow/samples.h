#pragma once

#include <QString>

#include <functional>

class JobListView;
class ListIntake;
class Prompts;
class SettingsStore;

// The key of the sample-list record.
inline const QString sampleKey = QStringLiteral("vortelia");

// Records the sample files present now, scrambled, under "Snapshot". Throws Failure.
void RecordSampleList(SettingsStore& settings, const QString& programFolder, const std::function<void()>& yield);

// Adds every recorded sample that still exists, then offers to open the sample folder.
void LoadSampleFiles(ListIntake& intake, SettingsStore& settings, Prompts& prompts, const QString& programFolder,
                     const std::function<void()>& yield);

// Exact, case-sensitive comparison with every entry.
bool IsInList(const JobListView& list, const QString& path);

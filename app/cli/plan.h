#pragma once

#include "batch/batchrun.h"
#include "request.h"

#include <functional>
#include <optional>
#include <vector>

// A folder of the output tree, to be made before anything is written into it: `relative` below the output folder, as
// it is below `sourceRoot`, whose folders give the new ones their permissions.
struct PlannedFolder {
    QString relative;
    QString sourceRoot;
};

// Something to tell at a place in the run's list.
using PlanNote = std::function<void(Messages& messages)>;

// One place in the run's list: what is told there, then its job if it has one. `folder`: a folder of the output tree
// first needed by this job. `leftAlone`: a file named for the run that it refused to convert.
struct PlanItem {
    std::vector<PlanNote> notes;
    std::optional<BatchJob> job;
    std::optional<PlannedFolder> folder;
    QString leftAlone;
};

// The files of a run in the window's order, each handed to `take` as it is found: a folder argument contributes the
// files found below it (the window's add-folder order), any other argument the file it names; the output folder and
// what is below it are passed over. With `keepTree` a file found below a folder argument goes to the same relative
// folder below the output folder. In place, each file goes to its own folder, a symbolic link's to its target's.
// Skips, refusals and failures come as notes at their places. `take` may throw to end the walk.
void PlanJobs(const RunRequest& request, const std::function<void(PlanItem&& item)>& take);

// Every file the run would look at, before any is refused, to `found`; nothing is told.
void EveryCandidate(const RunRequest& request, const std::function<void(const QString& path)>& found);

// Whether the file at `path` is left alone because upper-casing would break it: XHTML or XML in a run with -u and
// without --allow-xml. It is told to `messages` under the name `shown`.
bool leftAloneAsXml(const RunRequest& request, const QString& path, const QString& shown, Messages& messages);

// A file of the run whose backup name is another file of the run (or the file itself, through a link).
struct BackupClash {
    QString source;
    QString lost; // the file that backup would replace
};

// The first job, in list order, whose backup would replace a source of the run; nothing when none would.
std::optional<BackupClash> FindBackupClash(const std::vector<BatchJob>& jobs, const RunRequest& request);

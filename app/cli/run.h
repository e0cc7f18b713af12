#pragma once

#include "batch/batchrun.h"
#include "request.h"

#include <vector>

// Converts, checks or compares every job on `request.jobs` threads. Messages, and the paths or diffs of what would
// change, come out in job order whatever the threads' order, so the output and the outcome are those of one thread.
// Returns whether anything would change (always false when converting); failures are told to `messages`. `held`: named
// folders opened already, which the run takes as they are.
bool RunJobs(const std::vector<BatchJob>& jobs, const RunRequest& request, const QString& codePage, bool showProgress,
             Messages& messages, const QStringList& leftAlone = {},
             std::shared_ptr<const BatchOutputs::OpenNamedFolders> held = {});

// Standard input to standard output (or, checking or comparing, to what would change), through a spooled copy.
// Returns whether the text would change.
bool RunFilter(const RunRequest& request, const QString& codePage, Messages& messages);

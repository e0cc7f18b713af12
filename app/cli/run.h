#pragma once

#include "batch/batchrun.h"
#include "plan.h"
#include "request.h"

#include <functional>
#include <memory>
#include <optional>

// Hands the run its next place in the list; false once the run is abandoned and nothing more is wanted.
using PlanFeed = std::function<bool(PlanItem&& item)>;

// Converts, checks or compares every job `produce` hands over, on `request.jobs` threads, while `produce` goes on
// finding the later ones on a thread of its own. Messages, the notes of each place included, and the paths or diffs of
// what would change, come out in list order whatever the threads' order, so the output and the outcome are those of
// one thread. `sources`: every file of the run, when found before it. `held`: named folders open already, or opened by
// `produce` before it hands over the first job below them (BatchRequest::openFolders). Returns whether anything would
// change (always false when converting); failures are told to `messages`.
bool RunJobs(const std::function<void(const PlanFeed& give)>& produce, const RunRequest& request,
             const QString& codePage, bool showProgress, Messages& messages,
             std::shared_ptr<const SourceIdentities> sources = {},
             std::shared_ptr<const BatchOutputs::OpenNamedFolders> held = {});

// Keeps the text of a file the run leaves alone under its backup name now, before anything is converted: a backup
// older than the run would undo more than the run did. What to tell when that failed, or nothing.
std::optional<PlanNote> BackUpLeftAlone(const QString& path, const RunRequest& request);

// Standard input to standard output (or, checking or comparing, to what would change), through a spooled copy.
// Returns whether the text would change.
bool RunFilter(const RunRequest& request, const QString& codePage, Messages& messages);

#pragma once

#include "batchrun.h"
#include "request.h"

#include <vector>

// The files of a run in the window's order: a folder argument contributes the files found below it (the window's
// add-folder order), any other argument the file it names. With `keepTree` a file found below a folder argument
// goes to the same relative folder below the output folder, created unless nothing is written. In place, each file
// goes to its own folder, a symbolic link's to its target's. Skips, refusals and failures are told to `messages`.
std::vector<BatchJob> PlanJobs(const RunRequest& request, Messages& messages);

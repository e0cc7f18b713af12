#pragma once

#include "batchrun.h"
#include "request.h"

#include <vector>

class ErrorReporter;

// The files of a run in the window's order: a folder argument contributes what "Add All HTML Files In Folder" would
// add for it, any other argument is taken as the file it names. With `keepTree` a file found below a folder argument
// goes to the same relative folder below the output folder, and those folders are created unless only checking.
// Failures of the folder walk are reported.
std::vector<BatchJob> PlanJobs(const RunRequest& request, ErrorReporter& reporter);

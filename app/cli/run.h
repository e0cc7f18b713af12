#pragma once

#include "batchrun.h"
#include "request.h"

#include <cstdio>
#include <vector>

// Converts, or with `request.check` only examines, every job on `request.jobs` threads. Reports, and in a check
// the paths that would change, come out in job order whatever the threads' order, so the output and the outcome
// are those of one thread. Returns whether every file was converted (in a check: none would change and every file
// could be read).
bool RunJobs(const std::vector<BatchJob>& jobs, const RunRequest& request, const QString& codePage, bool showProgress);

// Prints text in the local encoding.
void print(std::FILE* stream, const QString& text);

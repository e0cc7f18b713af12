#pragma once

// Whether the tests run under wine rather than on Windows itself: wine's ntdll exports wine_get_version. For what
// wine itself lacks, never for what Windows does differently.
bool runningUnderWine();

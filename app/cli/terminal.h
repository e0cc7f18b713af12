#pragma once

// Standard error is a terminal that a progress line may be drawn on.
bool stderrIsTerminal();

#pragma once

#include <functional>

class Prompts;

// Draws n from 1 to 100 with `random` (uniform in [0, 1)); n = 7 opens the home page.
void OpenHomePageByChance(const std::function<double()>& random, Prompts& prompts);

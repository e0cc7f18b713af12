/*
 * Opens the home page through Prompts when random() falls in [0.06, 0.07), which for a uniform
 * draw happens one time in a hundred.
 */
#include "common/homepage.h"

#include "common/product.h"
#include "common/prompts.h"

void OpenHomePageByChance(const std::function<double()>& random, Prompts& prompts) {
    const int n = int(random() * 100) + 1;
    if (n == 7)
        prompts.openUrl(QUrl(Product::homePage));
}

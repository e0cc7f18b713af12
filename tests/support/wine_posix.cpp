/*
 * Off Windows the tests never run under wine, so this answers false.
 */
#include "wine.h"

bool runningUnderWine() {
    return false;
}

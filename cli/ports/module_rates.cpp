/*
 * Returns one function-local static list, built on first call, so the reference stays valid.
 */
#include "cli/ports/module_rates.h"

const std::vector<int>& ModuleBaudRates() {
    static const std::vector<int> rates = {57600, 115200, 9600,  19200, 28800, 38400,
                                           48000, 67200,  76800, 86400, 96000, 105600};
    return rates;
}

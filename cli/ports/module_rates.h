#pragma once
// The rates a module of this kind runs at: the multiples of 9,600 up to 115,200, in the order a
// search tries them: 57,600 (the factory rate), 115,200, then the others from the lowest.
#include <vector>

const std::vector<int>& ModuleBaudRates();

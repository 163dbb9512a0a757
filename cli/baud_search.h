#pragma once
// --baud auto: the rate a module answers at. A module of this kind runs at a multiple of 9,600
// up to 115,200 baud; 57,600 (the factory rate) is tried first, then 115,200, then the others from
// the lowest. At each the port opens and one password check goes out: any acknowledgement, even a
// refusal, means the module understood the frame at that rate.
#include <vector>

#include "cli/result/action_result.h"
#include "cli/module_session.h"

// The rates in the order they are tried.
const std::vector<int>& CandidateBaudRates();

// Finds the rate; true with it in baudRate (the port closed again), false with the failure in
// result. Says on the error stream which rate answered.
bool FindModuleBaudRate(const SessionSettings& settings, int* baudRate, ActionResult* result);

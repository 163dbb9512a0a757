/*
 * On Windows construction and destruction do nothing; Earlier stays empty.
 */
#include "cli/sniff/stop_signal.h"

struct TerminationAsInterrupt::Earlier {};

TerminationAsInterrupt::TerminationAsInterrupt() = default;

TerminationAsInterrupt::~TerminationAsInterrupt() = default;

#pragma once
// The simulated module sending no faster than a real line of the given rate: a stream the host
// gives up on is still arriving when the next command goes out, as it is on an operator's adapter.
#include "sim/module_server.h"

inline sim::ServerOptions PacedAt(int baud) {
    sim::ServerOptions options;
    options.paceBaud = baud;
    return options;
}

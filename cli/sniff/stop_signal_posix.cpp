/*
 * Installs a SIGTERM handler that only calls RequestInterrupt, keeps the handler it replaced in
 * Earlier, and puts that one back when the object is destroyed.
 */
#include <signal.h>

#include "cli/sniff/stop_signal.h"
#include "cli/trace/line_monitor.h"

struct TerminationAsInterrupt::Earlier {
    struct sigaction action;
};

namespace {

void TakeTermination(int) {
    RequestInterrupt();
}

}  // namespace

TerminationAsInterrupt::TerminationAsInterrupt() : earlier_(std::make_unique<Earlier>()) {
    struct sigaction termination = {};
    termination.sa_handler = TakeTermination;
    sigemptyset(&termination.sa_mask);
    sigaction(SIGTERM, &termination, &earlier_->action);
}

TerminationAsInterrupt::~TerminationAsInterrupt() {
    sigaction(SIGTERM, &earlier_->action, nullptr);
}

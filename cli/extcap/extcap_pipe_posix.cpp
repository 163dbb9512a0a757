/*
 * Opens the FIFO for writing, which blocks until a reader opens it, and duplicates that descriptor
 * onto standard output.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/extcap/extcap_pipe.h"

bool SendStandardOutputTo(const std::string& pipe, std::string* error) {
    int fifo = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fifo < 0) {
        *error = "cannot open Wireshark's pipe " + pipe + ": " + std::strerror(errno);
        return false;
    }
    if (dup2(fifo, STDOUT_FILENO) < 0) {
        *error = "cannot write to Wireshark's pipe " + pipe + ": " + std::strerror(errno);
        close(fifo);
        return false;
    }
    // Standard output holds its own duplicate, without close-on-exec, so the original can go.
    close(fifo);
    return true;
}

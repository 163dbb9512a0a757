#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/module_port.h"
#include "link/port_backend.h"
#include "link/port_device_path.h"
#include "link/serial_line.h"

enum { NEVER_OPENED = -2, CLOSED = -1 };
// The open port's descriptor, or one of the two states above.
static int ModulePort = NEVER_OPENED;

enum { DEVICE_PATH_SIZE = 256 };
static char devicePaths[LAST_SYSTEM_PORT_NUMBER][DEVICE_PATH_SIZE];

int SetModulePortDevice(int portNumber, const char* path) {
    if (portNumber < FIRST_PORT_NUMBER || portNumber > LAST_SYSTEM_PORT_NUMBER || !path)
        return 0;
    if (std::strlen(path) >= DEVICE_PATH_SIZE)
        return 0;
    std::strcpy(devicePaths[portNumber - 1], path);
    return 1;
}

const char* ModulePortDevice(int portNumber) {
    if (portNumber < FIRST_PORT_NUMBER || portNumber > LAST_SYSTEM_PORT_NUMBER)
        return nullptr;
    char* path = devicePaths[portNumber - 1];
    if (path[0] == '\0')
        std::snprintf(path, DEVICE_PATH_SIZE, "/dev/ttyS%d", portNumber - 1);
    return path;
}

// A read waits in poll on the port and on this pipe; a byte written to the pipe ends the wait at
// once, so that a port change never waits for a driver that ignores the read wait.
static int cancelPipe[2] = {-1, -1};

static bool CancelPipeReady() {
    static std::once_flag made;
    std::call_once(made, [] {
        if (pipe2(cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            cancelPipe[0] = cancelPipe[1] = -1;
    });
    return cancelPipe[0] >= 0;
}

static void EmptyCancelPipe() {
    unsigned char waste[16];
    while (CancelPipeReady() && read(cancelPipe[0], waste, sizeof waste) > 0) {
    }
}

int BackendOpen(int portNumber, int baudRate) {
    if (!CancelPipeReady())
        return 0;
    int port =
        OpenSerialLine(ModulePortDevice(portNumber), baudRate, SERIAL_LINE_WAITING_READS, nullptr);
    if (port < 0)
        return 0;
    // A cancel meant for the port before this one must not end this port's first read.
    EmptyCancelPipe();
    ModulePort = port;
    return 1;
}

void BackendClose() {
    if (ModulePort < 0)
        return;
    CloseSerialLine(ModulePort);
    ModulePort = CLOSED;
}

int BackendIsOpen() {
    return ModulePort >= 0 ? 1 : 0;
}
int BackendHasBeenOpened() {
    return ModulePort != NEVER_OPENED ? 1 : 0;
}

// Only unread input is discarded. A write that returned has handed its byte to the driver, which
// may still hold it; discarding output here would cut the previous frame short (on a
// pseudo-terminal it would drop bytes that the peer has not read yet).
void BackendPurge() {
    tcflush(ModulePort, TCIFLUSH);
}

int BackendClearErrors() {
    int waiting = 0;
    return ioctl(ModulePort, FIONREAD, &waiting) == 0 ? 1 : 0;
}

int BackendReadByte(unsigned char* byte) {
    // The same wait as the port's own read wait (VTIME), but one that a cancel can end.
    pollfd ready[2] = {{ModulePort, POLLIN, 0}, {cancelPipe[0], POLLIN, 0}};
    int waiting = poll(ready, 2, 100);
    if (waiting < 0)
        return errno == EINTR ? 0 : -1;
    if (ready[1].revents & POLLIN) {
        EmptyCancelPipe();
        return -1;
    }
    if (waiting == 0)
        return 0;
    ssize_t count = read(ModulePort, byte, 1);
    if (count == 1)
        return 1;
    if (count == 0 || errno == EINTR || errno == EAGAIN)
        return 0;
    return -1;
}

int BackendWriteByte(unsigned char byte) {
    // A byte that cannot go out within 100 ms is given up.
    pollfd ready{ModulePort, POLLOUT, 0};
    if (poll(&ready, 1, 100) != 1 || !(ready.revents & POLLOUT))
        return 0;
    return write(ModulePort, &byte, 1) == 1 ? 1 : 0;
}

void BackendCancelCall() {
    static const unsigned char wake = 1;
    if (CancelPipeReady())
        (void)!write(cancelPipe[1], &wake, 1);
}

void BackendPause(unsigned milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

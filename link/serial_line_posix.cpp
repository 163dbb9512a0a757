#include "link/serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// termios takes only the rates it names; any other rate is refused, as a driver would.
const struct {
    int rate;
    speed_t code;
} RATES[] = {{50, B50},         {75, B75},         {110, B110},        {134, B134},
             {150, B150},       {200, B200},       {300, B300},        {600, B600},
             {1200, B1200},     {1800, B1800},     {2400, B2400},      {4800, B4800},
             {9600, B9600},     {19200, B19200},   {38400, B38400},    {57600, B57600},
             {115200, B115200}, {230400, B230400}, {460800, B460800},  {500000, B500000},
             {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

speed_t SpeedCode(int baudRate) {
    for (const auto& entry : RATES) {
        if (entry.rate == baudRate)
            return entry.code;
    }
    return B0;
}

// tcsetattr succeeds when the device took any one of the settings: whether it holds all of them
// is read back.
bool DeviceHolds(int line, const termios& wanted) {
    termios held;
    if (tcgetattr(line, &held) != 0)
        return false;
    const tcflag_t shape = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    return held.c_iflag == 0 && held.c_oflag == 0 && held.c_lflag == 0 &&
           (held.c_cflag & shape) == (wanted.c_cflag & shape) &&
           cfgetispeed(&held) == cfgetispeed(&wanted) &&
           cfgetospeed(&held) == cfgetospeed(&wanted) && held.c_cc[VMIN] == wanted.c_cc[VMIN] &&
           held.c_cc[VTIME] == wanted.c_cc[VTIME];
}

// Closes a device refused before its mark was set, keeping errno for the caller.
int Refuse(int line, SerialLineFailure why, int* failure) {
    int reason = errno;
    if (line >= 0)
        close(line);
    if (failure)
        *failure = why;
    errno = reason;
    return -1;
}

}  // namespace

void MakeRawLine(termios* settings) {
    settings->c_iflag = 0;
    settings->c_oflag = 0;
    settings->c_lflag = 0;
    settings->c_cflag &= ~(PARENB | PARODD | CMSPAR | CSIZE | CRTSCTS);
    settings->c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
}

int OpenSerialLine(const char* path, int baudRate, SerialLineReads reads, int* failure) {
    // A rate that termios does not name is refused before the device is touched.
    speed_t speed = SpeedCode(baudRate);
    if (speed == B0) {
        errno = EINVAL;
        return Refuse(-1, SERIAL_LINE_RATE_UNKNOWN, failure);
    }
    // Not as the controlling terminal, and without waiting for a modem's carrier.
    int line = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line < 0)
        return Refuse(line, errno == EBUSY ? SERIAL_LINE_IN_USE : SERIAL_LINE_CANNOT_OPEN, failure);
    // Exclusive use: root passes TIOCEXCL, so an advisory lock is what keeps a second open out.
    // The exclusive mark goes on only once the device has taken its settings.
    if (flock(line, LOCK_EX | LOCK_NB) != 0)
        return Refuse(line, SERIAL_LINE_IN_USE, failure);

    tcflush(line, TCIOFLUSH);

    termios settings;
    if (tcgetattr(line, &settings) != 0)
        return Refuse(line, SERIAL_LINE_NOT_A_TERMINAL, failure);
    MakeRawLine(&settings);
    // An empty one-byte read returns after 100 ms (VTIME counts tenths of a second).
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 1;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
        return Refuse(line, SERIAL_LINE_REFUSED_SETTINGS, failure);
    if (tcsetattr(line, TCSANOW, &settings) != 0)
        return Refuse(line, SERIAL_LINE_REFUSED_SETTINGS, failure);
    if (!DeviceHolds(line, settings)) {
        errno = EINVAL;
        return Refuse(line, SERIAL_LINE_REFUSED_SETTINGS, failure);
    }

    if (reads == SERIAL_LINE_WAITING_READS) {
        int flags = fcntl(line, F_GETFL);
        if (flags < 0 || fcntl(line, F_SETFL, flags & ~O_NONBLOCK) != 0)
            return Refuse(line, SERIAL_LINE_REFUSED_SETTINGS, failure);
    }
    if (ioctl(line, TIOCEXCL) != 0)
        return Refuse(line, SERIAL_LINE_REFUSED_SETTINGS, failure);
    return line;
}

void CloseSerialLine(int line) {
    if (line < 0)
        return;
    ioctl(line, TIOCNXCL);
    close(line);
}

int SetSerialLineRate(int line, int baudRate) {
    speed_t speed = SpeedCode(baudRate);
    termios settings;
    if (speed == B0 || tcgetattr(line, &settings) != 0)
        return 0;
    return cfsetispeed(&settings, speed) == 0 && cfsetospeed(&settings, speed) == 0 &&
                   tcsetattr(line, TCSADRAIN, &settings) == 0
               ? 1
               : 0;
}

int SerialLineRate(int line) {
    termios settings;
    if (tcgetattr(line, &settings) != 0)
        return -1;
    speed_t code = cfgetospeed(&settings);
    for (const auto& entry : RATES) {
        if (entry.code == code)
            return entry.rate;
    }
    return 0;
}

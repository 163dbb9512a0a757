#include "link/serial_line.h"

#include "link/serial_line_any_rate.h"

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
} RATES[] = {{50, B50},           {75, B75},           {110, B110},         {134, B134},
             {150, B150},         {200, B200},         {300, B300},         {600, B600},
             {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
             {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
             {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
             {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
             {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
             {3500000, B3500000}, {4000000, B4000000}};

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

namespace {

// The open of both kinds of line: access is O_RDWR or O_RDONLY.
int OpenLine(const char* path, int baudRate, int access, SerialLineReads reads, int* failure,
             termios* found) {
    // A rate that termios does not name is refused before the device is touched.
    speed_t speed = SpeedCode(baudRate);
    if (speed == B0) {
        errno = EINVAL;
        return Refuse(-1, SERIAL_LINE_RATE_UNKNOWN, failure);
    }
    // Not as the controlling terminal, and without waiting for a modem's carrier.
    int line = open(path, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
    if (found)
        *found = settings;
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

}  // namespace

int OpenSerialLine(const char* path, int baudRate, SerialLineReads reads, int* failure,
                   termios* found) {
    return OpenLine(path, baudRate, O_RDWR, reads, failure, found);
}

int OpenListeningSerialLine(const char* path, int baudRate, int* failure) {
    int line = OpenLine(path, baudRate, O_RDONLY, SERIAL_LINE_NONBLOCKING, failure, nullptr);
    if (line >= 0) {
        int controls = TIOCM_DTR | TIOCM_RTS;
        ioctl(line, TIOCMBIC, &controls);
    }
    return line;
}

void CloseSerialLine(int line) {
    if (line < 0)
        return;
    ioctl(line, TIOCNXCL);
    close(line);
}

int SetSerialLineRate(int line, int baudRate) {
    SerialLineSettings settings;
    if (!ReadSerialLineSettings(line, &settings))
        return 0;
    settings.baudRate = baudRate;
    return ApplySerialLineSettings(line, settings);
}

bool SerialLineRateNamed(int baudRate) {
    return SpeedCode(baudRate) != B0;
}

int SerialLineRate(int line) {
    SerialLineSettings settings;
    return ReadSerialLineSettings(line, &settings) ? settings.baudRate : -1;
}

int ReadSerialLineSettings(int line, SerialLineSettings* settings) {
    int rate = 0;
    unsigned cflag = 0;
    if (!ReadAnyRateSettings(line, &rate, &cflag))
        return 0;
    settings->baudRate = rate;
    settings->shape = cflag & SERIAL_LINE_SHAPE;
    return 1;
}

int ApplySerialLineSettings(int line, const SerialLineSettings& settings) {
    SerialLineSettings before;
    if (settings.baudRate <= 0 || !ReadSerialLineSettings(line, &before))
        return 0;
    unsigned code = static_cast<unsigned>(SpeedCode(settings.baudRate));
    SerialLineSettings held;
    if (WriteAnyRateSettings(line, settings.baudRate, code, settings.shape, SERIAL_LINE_SHAPE) &&
        ReadSerialLineSettings(line, &held) && held.baudRate == settings.baudRate &&
        held.shape == settings.shape)
        return 1;
    WriteAnyRateSettings(line, before.baudRate, static_cast<unsigned>(SpeedCode(before.baudRate)),
                         before.shape, SERIAL_LINE_SHAPE);
    return 0;
}

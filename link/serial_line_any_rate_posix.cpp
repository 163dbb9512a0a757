/*
 * Implements the two termios2 calls. ReadAnyRateSettings takes the output rate and c_cflag from
 * TCGETS2. WriteAnyRateSettings first reads the current settings, so flag bits outside mask and
 * the other flag words keep their values, then writes them back with TCSETSW2.
 */
#include "link/serial_line_any_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int ReadAnyRateSettings(int line, int* baudRate, unsigned* cflag) {
    struct termios2 settings;
    if (ioctl(line, TCGETS2, &settings) != 0)
        return 0;
    *baudRate = static_cast<int>(settings.c_ospeed);
    *cflag = settings.c_cflag;
    return 1;
}

int WriteAnyRateSettings(int line, int baudRate, unsigned speedCode, unsigned cflag,
                         unsigned mask) {
    struct termios2 settings;
    if (baudRate <= 0 || ioctl(line, TCGETS2, &settings) != 0)
        return 0;
    settings.c_cflag = (settings.c_cflag & ~mask) | (cflag & mask);
    // The input rate follows the output rate: CIBAUD 0 says so for a named code.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    if (speedCode != 0) {
        settings.c_cflag |= speedCode;
    } else {
        // With BOTHER in both fields, the driver takes c_ispeed and c_ospeed as plain numbers.
        settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        settings.c_ispeed = static_cast<unsigned>(baudRate);
        settings.c_ospeed = static_cast<unsigned>(baudRate);
    }
    return ioctl(line, TCSETSW2, &settings) == 0 ? 1 : 0;
}

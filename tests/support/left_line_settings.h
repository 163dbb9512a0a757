#pragma once
// A serial line as a terminal program leaves it (`stty sane ixon ixoff ixany crtscts`): XON/XOFF
// in both directions, hardware flow control, and the input, output and local processing of a
// terminal. The settings are made on a pseudo-terminal's master, which sets those of its slave:
// the device the program under test opens next finds them there.
#include <termios.h>

#include <string>

namespace left_line_settings {

// The input, output and local flags set here, each of which changes the bytes or their flow.
inline constexpr tcflag_t kInput =
    BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IMAXBEL | IXON | IXOFF | IXANY | IUTF8;
inline constexpr tcflag_t kOutput = OPOST | ONLCR;
inline constexpr tcflag_t kLocal = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL;

// true when the line now holds them.
inline bool LeaveOn(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    settings.c_iflag |= kInput;
    settings.c_oflag |= kOutput;
    settings.c_lflag |= kLocal;
    settings.c_cflag |= CRTSCTS;
    if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcgetattr(fd, &settings) != 0)
        return false;
    return (settings.c_iflag & kInput) == kInput && (settings.c_cflag & CRTSCTS) != 0;
}

// The flags of a line that are on, by their stty names: "" for a line with none of them.
inline std::string FlagsOn(const termios& settings) {
    static const struct {
        const tcflag_t termios::*field;
        tcflag_t flag;
        const char* name;
    } kNames[] = {
        {&termios::c_iflag, IGNBRK, "ignbrk"}, {&termios::c_iflag, BRKINT, "brkint"},
        {&termios::c_iflag, IGNPAR, "ignpar"}, {&termios::c_iflag, PARMRK, "parmrk"},
        {&termios::c_iflag, INPCK, "inpck"},   {&termios::c_iflag, ISTRIP, "istrip"},
        {&termios::c_iflag, INLCR, "inlcr"},   {&termios::c_iflag, IGNCR, "igncr"},
        {&termios::c_iflag, ICRNL, "icrnl"},   {&termios::c_iflag, IUCLC, "iuclc"},
        {&termios::c_iflag, IXON, "ixon"},     {&termios::c_iflag, IXANY, "ixany"},
        {&termios::c_iflag, IXOFF, "ixoff"},   {&termios::c_iflag, IMAXBEL, "imaxbel"},
        {&termios::c_iflag, IUTF8, "iutf8"},   {&termios::c_oflag, OPOST, "opost"},
        {&termios::c_oflag, ONLCR, "onlcr"},   {&termios::c_oflag, OCRNL, "ocrnl"},
        {&termios::c_lflag, ISIG, "isig"},     {&termios::c_lflag, ICANON, "icanon"},
        {&termios::c_lflag, ECHO, "echo"},     {&termios::c_lflag, ECHOE, "echoe"},
        {&termios::c_lflag, ECHOK, "echok"},   {&termios::c_lflag, ECHONL, "echonl"},
        {&termios::c_lflag, IEXTEN, "iexten"}, {&termios::c_lflag, ECHOCTL, "echoctl"},
        {&termios::c_lflag, TOSTOP, "tostop"}, {&termios::c_cflag, CRTSCTS, "crtscts"},
        {&termios::c_cflag, PARENB, "parenb"},
    };
    std::string names;
    for (const auto& entry : kNames) {
        if (settings.*entry.field & entry.flag)
            names += (names.empty() ? "" : " ") + std::string(entry.name);
    }
    return names;
}

}  // namespace left_line_settings

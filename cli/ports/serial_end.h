#pragma once
// One serial port that the tap or the listener holds beside the module's link, which keeps to one
// port per program: the tap holds two ends of a line, the listener two receive-only ports. Each is
// opened with the line settings of the console's own port (raw, 8 data bits, no parity, two stop
// bits, no flow control) and held for this program alone; one thread waits on both of its ports.
//
// A receive-only port never sends a byte: on Linux its descriptor is opened read-only, on Windows
// its handle for reading only. Neither system lets a program keep DTR and RTS from rising while
// the port opens (Linux raises both at the open; a Windows driver may, before the first
// SetCommState); both are lowered at once and stay low.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/ports/port_choice.h"

enum SerialEndUse { SERIAL_END_DUPLEX, SERIAL_END_RECEIVE_ONLY };

// A descriptor on POSIX; on Windows the port's handle, opened for overlapped calls, with what a
// wait on it needs. NO_SERIAL_END when none is open.
using SerialEnd = intptr_t;
constexpr SerialEnd NO_SERIAL_END = -1;

// Opens the port at baudRate. NO_SERIAL_END with a message that names the port and the system's
// reason.
SerialEnd OpenSerialEnd(const PortChoice& port, int baudRate, SerialEndUse use, std::string* error);
void CloseSerialEnd(SerialEnd end);

// Waits up to waitMs until one of the ends has bytes to read, or has gone away: a bit for each
// end that has (1 << its place in ends), 0 when the wait ran out. One thread watches both ends of a
// line this way, so that what it reads from the two comes in the order it came, to within a wait.
unsigned WaitForSerialEnds(const SerialEnd* ends, int count, int waitMs);
// Reads what has come, up to size, without waiting: the count, 0 when nothing has, -1 when the
// port went away (an adapter pulled out), with the system's reason in why.
int ReadSerialEnd(SerialEnd end, uint8_t* bytes, size_t size, std::string* why);
// Writes every byte, giving up after about a second without progress: false with the reason
// (empty when the port took nothing in time, but did not fail).
bool WriteSerialEnd(SerialEnd end, const uint8_t* bytes, size_t count, std::string* why);

// Sets the port to another rate once what was written has gone out. false when it cannot be.
bool SetSerialEndRate(SerialEnd end, int baudRate);

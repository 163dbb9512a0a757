#pragma once
// The program's one serial connection to the fingerprint module.
//
// ModulePort has three states: never opened, open, closed. Never opened and closed mean the same
// to every user: no port is open, and the first ClearCommError of a send or a receive fails.

enum { FIRST_PORT_NUMBER = 1, LAST_PORT_NUMBER = 16 };
// The highest port number the system names: COM255 on Windows. USB adapters often take numbers
// above 16, which the command-line console opens.
enum { LAST_SYSTEM_PORT_NUMBER = 255 };

// Opens COM<portNumber> (1..16) at baudRate, 8 data bits, no parity, two stop bits, with a read
// wait of about 100 ms per byte and a write that gives up after about 100 ms. Returns 1 when the
// port is open and configured, 0 otherwise; ModulePort changes only on success. An open does not
// close a port that is already open: callers close first.
[[nodiscard]] int OpenModulePort(int portNumber, int baudRate);

// OpenModulePort for any port number the system names, 1..255, with the same settings; the dialog
// keeps to COM1..COM16.
[[nodiscard]] int OpenAnyModulePort(int portNumber, int baudRate);

// Closes the port if one is open. Always 1. An exchange running on another thread at that moment
// gives up at its next byte and ends with 0. If that exchange is stuck inside a system call for
// longer than PORT_LOCK_WAIT_MS, the close returns anyway and the port closes as soon as the call
// returns; an open in the meantime fails.
int CloseModulePort();

// The rate the open port was opened at; 0 when no port is open.
int ModulePortBaudRate();

// Makes a read or write that another thread is inside at this moment return at once (it fails),
// for a port change that must not wait for a driver that ignores its time-outs.
void CancelModulePortCall();

// How long an open or close waits for a system call under way on another thread.
enum { PORT_LOCK_WAIT_MS = 300 };

// While suspended, every exchange gives up at its next byte and new ones fail at once: the port is
// about to be closed or replaced. Resume ends that.
void SuspendModulePort();
void ResumeModulePort();

enum class ModulePortState { NeverOpened, Open, Closed };
ModulePortState CurrentModulePortState();

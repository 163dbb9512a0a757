#pragma once
// Names for the module's confirmation codes, for a person reading the line. The codes are the
// module's own, and the system gives a nonzero code no meaning beyond a refusal; a name only says
// what this table calls it. The default table is the simulated module's (sim/confirmation_codes.h,
// held to it by a test); a file replaces it, written from a module's data sheet, one code a line:
//
//     # codes of the module on the door, from its data sheet
//     0x00 ok
//     0x02 no finger on the sensor
//     0x0A slot empty
//
// A code in hex (0x..) or decimal, 0 to 255, then its name; "#" starts a comment line. The trace,
// the tap, the listener and the dissector (capture/quorvel.lua) name the codes from it.
#include <string>
#include <vector>

struct CodeName {
    int code;
    std::string name;
};

// The simulated module's codes and their names.
const std::vector<CodeName>& SimulatorCodeNames();

// Reads a code file's text; false with a message that names the line ("line 3: ...").
bool ReadCodeNames(const std::string& text, std::vector<CodeName>* names, std::string* error);

// From here on the codes are named from names instead of the table in use.
void UseCodeNames(const std::vector<CodeName>& names);
// The name of a code in the table in use; empty when it names none.
std::string ConfirmationCodeName(int code);
// How a reply's code reads: "ok" for 0, "refused: no finger" for a named code, "refused" for
// any other.
std::string ConfirmationCodeText(int code);

#pragma once
// One function per module command. Each makes exactly one attempt: one command frame out, one
// reply frame in, laid out and timed as the command set's row for it says (reply limits:
// CaptureImage 160,000 ms, VerifyPassword 1,000 ms, the rest 16,000 ms).
#include <cstdint>

#include "commands/command_set.h"
#include "commands/command_status.h"

// A match score of at least this counts as a match.
enum { MATCH_SCORE_THRESHOLD = 80 };

// The module's serial speed codes for SetSystemParameter.
enum { BAUD_CODE_57600 = 6, BAUD_CODE_115200 = 12 };

// The module's security levels, system parameter 5: 1 the most lenient, 5 the strictest.
enum { LOWEST_SECURITY_LEVEL = 1, DEFAULT_SECURITY_LEVEL = 3, HIGHEST_SECURITY_LEVEL = 5 };

[[nodiscard]] CommandStatus CaptureImage();
[[nodiscard]] CommandStatus ExtractFeatures(FeatureBuffer buffer);
// score may be null; it receives the reply's 16-bit value whenever a reply frame was verified.
[[nodiscard]] CommandStatus MatchFeatures(int* score);
// Searches pages 0..255 for the features in buffer 1; page must not be null. The dialog's search.
[[nodiscard]] CommandStatus SearchTemplates(int* page);
// Searches count pages from start (count 1..65535, the last page at most 65535) for the features
// in buffer 1; page must not be null. The command-line console's search of the whole library.
[[nodiscard]] CommandStatus SearchTemplatesIn(TemplatePage start, int count, int* page);
[[nodiscard]] CommandStatus MergeFeatures();
[[nodiscard]] CommandStatus StoreTemplate(TemplatePage page);
[[nodiscard]] CommandStatus LoadTemplate(TemplatePage page);
// Loads a page into the given buffer (1 or 2): code 0 when the page held a template, nonzero when
// it is empty or past the library's end. The library tools load into buffer 1, which ReadFeatures
// uploads.
[[nodiscard]] CommandStatus LoadTemplateInto(FeatureBuffer buffer, TemplatePage page);
[[nodiscard]] CommandStatus DeleteTemplates(TemplatePage page);
[[nodiscard]] CommandStatus EmptyTemplates();
// Sets system parameter 4, the serial speed code.
[[nodiscard]] CommandStatus SetSystemParameter(int value);
// Sets system parameter 5, the security level, which moves the module's match threshold; a level
// outside 1 to 5 is refused before anything is sent.
[[nodiscard]] CommandStatus SetSecurityLevel(int level);
[[nodiscard]] CommandStatus SetPassword(const unsigned char* password);
[[nodiscard]] CommandStatus VerifyPassword(const unsigned char* password);
// The same for a login that already holds the link (from the port change to its last candidate).
[[nodiscard]] CommandStatus VerifyPasswordHeld(const unsigned char* password);

/*
 * Starts the tap's capture only when a path was given, and succeeds without touching capture when
 * none was. On failure the result gets a usage exit code and the reason after "--pcap: ";
 * result->file is set only on success.
 */
#include "cli/tap/tap_capture.h"

#include "cli/result/exit_codes.h"

bool BeginTapCapture(const TapSettings& settings, const std::string& moduleName,
                     const std::string& hostName, GrowingCapture* capture, ActionResult* result) {
    if (settings.capturePath.empty())
        return true;
    GrowingCapture::Line line{moduleName,
                              "the tap between the host at " + hostName + " and the module",
                              settings.baudRate};
    std::string error;
    if (!capture->begin(settings.capturePath, line, "tap",
                        "the tap goes on, and the capture ends on the last whole record", &error)) {
        result->exitCode = CLI_EXIT_USAGE;
        result->message = "--pcap: " + error;
        return false;
    }
    result->file = settings.capturePath;
    return true;
}

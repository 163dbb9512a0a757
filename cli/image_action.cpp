/*
 * Captures one whole finger image from the module and saves it. The finger wait retries
 * CaptureImage, CaptureWholeImage then transfers the image under a progress display and checks its
 * size, and RunImage writes the PNG, the packed file or both and fills the result's file names and
 * message. Each step fills the exit code and message on failure and stops the chain there.
 */
#include <cstdio>

#include "cli/actions.h"
#include "cli/output/cli_output.h"
#include "cli/result/exit_codes.h"
#include "cli/files/image_files.h"
#include "cli/trace/frame_watch.h"
#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "operations/operation_flows.h"

namespace {

// The flows' finger wait: at most 19 captures with no pause; any nonzero answer is no finger yet.
CommandStatus WaitForFingerOnSensor() {
    WritePrompt("Place finger");
    CommandStatus status = NoReply;
    // status keeps each answer, so when the attempts run out the caller sees what the final
    // capture returned.
    for (int attempt = 1; attempt <= FINGER_WAIT_ATTEMPTS; ++attempt) {
        status = CaptureImage();
        if (status == 0)
            return 0;
    }
    return status;
}

bool SaveImage(const std::string& pngPath, const std::string& rawPath, ActionResult* result) {
    std::string error;
    // The PNG is written first and a failure there skips the packed file; an empty path skips its
    // own file.
    if (!pngPath.empty() && !WriteImagePng(pngPath, &error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error;
        return false;
    }
    if (!rawPath.empty() && !WritePackedImage(rawPath, &error)) {
        result->exitCode = CLI_EXIT_HOST_FAILURE;
        result->message = error;
        return false;
    }
    return true;
}

}  // namespace

bool CaptureWholeImage(ActionResult* result) {
    CommandStatus captured = WaitForFingerOnSensor();
    // A positive status, the module's last answer, counts as a time-out; any other nonzero status
    // is a failed capture command.
    if (captured > 0) {
        result->exitCode = CLI_EXIT_FINGER_TIMEOUT;
        result->message = "finger time-out: no finger came within 19 captures; place it when asked";
        return false;
    }
    if (captured != 0) {
        FailCommand(CommandCode::CaptureImage, captured, result);
        return false;
    }
    WritePrompt("Lift finger");
    BeginImageProgress(ErrIsTerminal());
    CommandStatus status = ReadImage();
    // Progress ends before the status is checked, so it ends on a failed read too.
    EndImageProgress();
    if (status != 0) {
        FailCommand(CommandCode::ReadImage, status, result);
        return false;
    }
    // A stream that ended early leaves the rest of the picture stale, and one that carried more
    // than an image is not the picture either: nothing is saved from them.
    int received = imagePixelCount.load() / 2;
    // Two pixels share a packed byte: 73,728 pixels give 36,864 bytes, while 73,000 give 36,500
    // and the "incomplete" message.
    if (received != PACKED_IMAGE_SIZE) {
        char text[120];
        std::snprintf(text, sizeof text,
                      received > PACKED_IMAGE_SIZE
                          ? "the image arrived too long: %d bytes, where an image has %d"
                          : "the image arrived incomplete: %d of %d bytes",
                      received, static_cast<int>(PACKED_IMAGE_SIZE));
        result->exitCode = CLI_EXIT_NO_REPLY;
        result->message = text;
        return false;
    }
    return true;
}

void RunImage(const std::string& pngPath, const std::string& rawPath, ActionResult* result) {
    if (!CaptureWholeImage(result) || !SaveImage(pngPath, rawPath, result))
        return;
    result->file = pngPath;
    result->rawFile = rawPath;
    result->message = "image of 256 x 288 saved to " + (pngPath.empty() ? rawPath : pngPath);
    if (!pngPath.empty() && !rawPath.empty())
        result->message += " and " + rawPath;
}

/*
 * Dispatches a request by its action word to the matching Run function, handing it only the
 * request fields that action uses. An action word not listed here leaves the result as it was.
 */
#include "cli/actions.h"

void RunAction(const CliRequest& request, ActionResult* result) {
    const std::string& action = request.action;
    if (action == "handshake") {
        RunHandshake(result);
    } else if (action == "enroll") {
        RunEnroll(request.slot, result);
    } else if (action == "verify") {
        RunVerify(request.slot, request.threshold, result);
    } else if (action == "identify") {
        RunIdentify(request.librarySize, result);
    } else if (action == "delete") {
        RunDelete(request.slot, result);
    } else if (action == "erase") {
        RunErase(result);
    } else if (action == "clear-password") {
        RunClearPassword(result);
    } else if (action == "set-baud") {
        RunSetBaud(request.baudCode, result);
    } else if (action == "enroll-template") {
        RunEnrollTemplate(request.outPath, result);
    } else if (action == "capture-template") {
        RunCaptureTemplate(request.outPath, result);
    } else if (action == "compare") {
        RunCompare(request.first, request.second, request.threshold, result);
        // Only compare copies the request's file list into the result, so its JSON names the files
        // it compared; "files" is written only when the list is not empty.
        result->files = request.files;
    } else if (action == "image") {
        RunImage(request.outPath, request.rawPath, result);
    } else if (action == "list") {
        RunList(request.slots, result);
    } else if (action == "backup") {
        RunBackup(request.slots, request.folder, request.resume, result);
    } else if (action == "restore") {
        RunRestore(request.restoreTemplates, request.restoreManifest, request.folder, request.force,
                   result);
    } else if (action == "checkup") {
        RunCheckup(request.slot, request.librarySize, request.folder, request.limits, result);
    } else if (action == "ports") {
        RunPorts(result);
    }
}

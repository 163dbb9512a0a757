#include "cli/trace/session_capture.h"

#include <memory>
#include <mutex>

#include "capture/capture_writer.h"
#include "cli/output/cli_output.h"
#include "cli/files/cli_files.h"
#include "link/module_port.h"
#include "quorvel_version.h"

namespace {

std::mutex captureLock;
std::unique_ptr<GrowingFile> captureFile;
std::unique_ptr<CaptureWriter> captureWriter;
std::string capturePath;

// Called with captureLock held: the port's rate now, as the records from here on are on.
void FollowPortRate() {
    int baud = ModulePortBaudRate();
    if (baud > 0)
        captureWriter->rate(baud);
}

void Record(LineDirection direction, const unsigned char* bytes, int length, int count,
            uint32_t errors) {
    std::lock_guard<std::mutex> hold(captureLock);
    if (!captureWriter)
        return;
    FollowPortRate();
    CaptureRecord record;
    record.timeUs = CaptureTimeNow();
    record.direction = direction;
    record.errors = errors;
    record.bytes.assign(bytes, bytes + length);
    record.originalLength = static_cast<uint32_t>(count);
    captureWriter->record(std::move(record));
}

}  // namespace

bool BeginSessionCapture(const std::string& path, const std::string& portName, int baud,
                         std::string* error) {
    std::lock_guard<std::mutex> hold(captureLock);
    auto file = std::make_unique<GrowingFile>();
    if (!file->Begin(path, error))
        return false;
    GrowingFile* sinkFile = file.get();
    auto sink = [sinkFile](const std::vector<uint8_t>& block) {
        return sinkFile->Append(block.data(), block.size());
    };
    // Said at once: the run goes on, the capture ends on its last whole record.
    auto stopped = [sinkFile, path]() {
        WriteErr("quorvel-cli: --pcap: the capture " + path + " stopped recording (" +
                 sinkFile->FailureReason() + "); it ends on the last whole record before that\n");
    };
    captureFile = std::move(file);
    capturePath = path;
    captureWriter =
        std::make_unique<CaptureWriter>(sink, std::string("quorvel-cli ") + QuorvelVersionText(),
                                        portName, "quorvel-cli's own session", baud, stopped);
    return true;
}

void CaptureSessionFrame(FrameDirection direction, const unsigned char* frame, int length) {
    Record(direction == FRAME_SENT ? HOST_TO_MODULE : MODULE_TO_HOST, frame, length, length, 0);
}

void CaptureSessionEvent(const LinkEvent& event) {
    // A time-out that caught no byte of a frame leaves nothing on the line to record.
    if (event.bytes == nullptr || event.length <= 0)
        return;
    uint32_t errors = event.kind == LINK_FRAME_REJECTED ? uint32_t{RECORD_CHECKSUM_ERROR} : 0u;
    Record(MODULE_TO_HOST, event.bytes, event.length, event.count, errors);
}

bool EndSessionCapture(std::string* error) {
    std::lock_guard<std::mutex> hold(captureLock);
    if (!captureWriter)
        return true;
    bool intact = captureWriter->intact();
    captureWriter.reset();
    std::string finishing;
    bool finished = captureFile->Finish(&finishing);
    std::string reason = captureFile->FailureReason();
    captureFile.reset();
    if (!intact)
        *error = "the capture " + capturePath + " stopped recording (" + reason +
                 "): it holds the records before that, and ends on a whole one";
    else if (!finished)
        *error = finishing;
    return intact && finished;
}

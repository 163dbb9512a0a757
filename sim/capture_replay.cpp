#include "sim/capture_replay.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/frame_codec.h"
#include "sim/line/line_pacer.h"

namespace sim {
namespace {

// A record that is exactly one frame that verifies, not marked as sent at another rate.
bool IsWholeFrame(const CaptureRecord& record) {
    const Bytes& bytes = record.bytes;
    if (record.errors != 0 || bytes.size() < FRAME_HEADER_LENGTH + 2 ||
        bytes.size() > MAX_FRAME_LENGTH || record.originalLength > bytes.size())
        return false;
    if (bytes[7] * 256u + bytes[8] + FRAME_HEADER_LENGTH != bytes.size())
        return false;
    unsigned char body[MAX_FRAME_LENGTH];
    int bodyLength = 0;
    return ParseFrame(bytes.data(), static_cast<int>(bytes.size()), body, &bodyLength) == 1;
}

std::string Seconds(uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(microseconds) / 1e6);
    return text;
}

}  // namespace

bool CaptureReplay::load(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // A FIFO or a device would stall or never end: only a regular file is read.
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) > kMaxCaptureBytes) {
        *error = path + (S_ISREG(status.st_mode) ? ": longer than 256 MiB, too long to replay"
                                                 : ": not a regular file");
        close(fd);
        return false;
    }
    Bytes bytes(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = read(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<size_t>(count);
    }
    close(fd);
    bytes.resize(done);
    if (!loadBytes(bytes, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool CaptureReplay::loadBytes(const Bytes& bytes, std::string* error) {
    ParsedCapture capture;
    if (!ParseCaptureFile(bytes.data(), bytes.size(), &capture, error))
        return false;
    std::vector<Step> steps;
    size_t moduleRecords = 0;
    for (size_t i = 0; i < capture.records.size(); ++i) {
        const CaptureRecord& record = capture.records[i];
        if (record.direction == HOST_TO_MODULE && IsWholeFrame(record)) {
            steps.push_back({i, {}});
        } else if (record.direction == MODULE_TO_HOST && !steps.empty()) {
            // What the module sent before the host's first frame answers nothing: left out.
            steps.back().replyRecords.push_back(i);
            ++moduleRecords;
        }
    }
    if (steps.empty()) {
        *error =
            "the capture holds no frame from the host (no record marked outbound that is a "
            "whole frame)";
        return false;
    }
    capture_ = std::move(capture);
    steps_ = std::move(steps);
    moduleRecords_ = moduleRecords;
    next_ = 0;
    context_ = TraceContext();
    return true;
}

int CaptureReplay::expectedRate() const {
    if (next_ >= steps_.size())
        return 0;
    const CaptureRecord& record = capture_.records[steps_[next_].hostRecord];
    uint64_t rate = capture_.interfaces[record.interfaceId].bitsPerSecond;
    return rate <= 4000000 ? static_cast<int>(rate) : 0;
}

bool CaptureReplay::matches(const Bytes& arrived, const Bytes& expected) const {
    if (arrived == expected)
        return true;
    // The same command, as long, differing only in the bytes of ignored fields and the checksum.
    if (ignored_.empty() || arrived.size() != expected.size() ||
        arrived.size() <= FRAME_HEADER_LENGTH + 2 || arrived[6] != PacketId::Command ||
        expected[6] != PacketId::Command)
        return false;
    const CommandRow* command = FindCommand(expected[FRAME_HEADER_LENGTH]);
    if (!command || arrived[FRAME_HEADER_LENGTH] != expected[FRAME_HEADER_LENGTH])
        return false;
    std::vector<bool> passedOver(arrived.size(), false);
    passedOver[arrived.size() - 1] = passedOver[arrived.size() - 2] = true;
    for (int i = 0; i < FieldCount(command->parameters); ++i) {
        const FieldAt& at = command->parameters[i];
        if (std::find(ignored_.begin(), ignored_.end(), at.field) == ignored_.end())
            continue;
        for (int b = at.offset; b < FieldEnd(at); ++b) {
            size_t index = FRAME_HEADER_LENGTH + static_cast<size_t>(b);
            if (index < passedOver.size())
                passedOver[index] = true;
        }
    }
    // The frame arrived verified, with a checksum of its own.
    for (size_t i = 0; i < arrived.size(); ++i) {
        if (!passedOver[i] && arrived[i] != expected[i])
            return false;
    }
    return true;
}

CaptureReplay::Answer CaptureReplay::answer(const Bytes& frame, int paceBaud) {
    Answer answer;
    if (next_ >= steps_.size()) {
        answer.divergence = "replay: the host sent a frame after the last one of the capture (" +
                            std::to_string(steps_.size()) + " frames)\n  arrived  " +
                            describe(FRAME_SENT, frame, context_);
        return answer;
    }
    const Step& step = steps_[next_];
    const CaptureRecord& expected = capture_.records[step.hostRecord];
    if (!matches(frame, expected.bytes)) {
        answer.divergence = "replay: the host's frame " + std::to_string(next_ + 1) + " of " +
                            std::to_string(steps_.size()) + " differs from the capture (record " +
                            std::to_string(step.hostRecord + 1) + ", " +
                            Seconds(expected.timeUs - startUs()) + " into it)\n  expected " +
                            describe(FRAME_SENT, expected.bytes, context_) + "\n  arrived  " +
                            describe(FRAME_SENT, frame, context_);
        return answer;
    }
    DescribeFrame(FRAME_SENT, frame.data(), static_cast<int>(frame.size()), &context_);
    // Each record goes out when it did in the capture, counted from the host's frame; with pacing
    // it starts a line time earlier, but never before the one before it.
    uint64_t sentMs = 0;
    for (size_t index : step.replyRecords) {
        const CaptureRecord& record = capture_.records[index];
        uint64_t offsetUs = record.timeUs > expected.timeUs ? record.timeUs - expected.timeUs : 0;
        if (paceBaud > 0) {
            auto line = std::chrono::duration_cast<std::chrono::microseconds>(
                LinePacer::LineTime(record.bytes.size(), paceBaud));
            uint64_t lineUs = static_cast<uint64_t>(line.count());
            offsetUs = offsetUs > lineUs ? offsetUs - lineUs : 0;
        }
        uint64_t atMs = (offsetUs + 500) / 1000;
        if (atMs < sentMs)
            atMs = sentMs;
        OutputPiece piece;
        piece.pauseMs = static_cast<uint32_t>(atMs - sentMs);
        piece.bytes = record.bytes;
        answer.pieces.push_back(std::move(piece));
        sentMs = atMs;
        if (IsWholeFrame(record)) {
            DescribeFrame(FRAME_RECEIVED, record.bytes.data(),
                          static_cast<int>(record.bytes.size()), &context_);
        }
    }
    answer.matched = true;
    ++next_;
    return answer;
}

std::string CaptureReplay::shortfall() const {
    if (complete())
        return "";
    return "replay: the host sent " + std::to_string(next_) + " of the " +
           std::to_string(steps_.size()) + " frames of the capture; the next would have been\n" +
           "  expected " + describeRecord(steps_[next_].hostRecord, context_);
}

std::string CaptureReplay::summary() const {
    return std::to_string(steps_.size()) + " frames from the host, " +
           std::to_string(moduleRecords_) + " records from the module after them";
}

std::string CaptureReplay::describeRecord(size_t index, TraceContext context) const {
    return describe(FRAME_SENT, capture_.records[index].bytes, context);
}

std::string CaptureReplay::describe(FrameDirection direction, const Bytes& bytes,
                                    TraceContext context) const {
    std::string hex = (direction == FRAME_SENT ? "> " : "< ") + HexLine(bytes);
    unsigned char body[MAX_FRAME_LENGTH];
    int bodyLength = 0;
    if (bytes.size() > MAX_FRAME_LENGTH ||
        !ParseFrame(bytes.data(), static_cast<int>(bytes.size()), body, &bodyLength)) {
        return hex + "  | not a frame that verifies";
    }
    return hex + "  | " +
           DescribeFrame(direction, bytes.data(), static_cast<int>(bytes.size()), &context);
}

uint64_t CaptureReplay::startUs() const {
    return capture_.records.empty() ? 0 : capture_.records.front().timeUs;
}

}  // namespace sim

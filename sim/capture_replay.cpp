/*
 * Replays a pcapng capture of the module's serial line against a live host: the host's frames must
 * arrive as recorded, and after each match the module's records that followed it go back with
 * their recorded delays. load and loadBytes hand begin a byte source and a rewind. begin runs
 * check over the whole capture, then rewinds and reads up to the first host frame. answer matches
 * each arriving frame against nextHost_, reads ahead to the following host frame, and turns the
 * records in between into timed output pieces. context_ carries the frame-decoding state from one
 * call to the next.
 */
#include "sim/capture_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/frame_codec.h"
#include "link/serial_line.h"
#include "sim/line/line_pacer.h"

namespace sim {
namespace {

// Rates outside these no serial port runs at.
const uint64_t LOWEST_RATE = 50;
// expectedRate also reports 0 for any recorded rate above this one.
const uint64_t HIGHEST_RATE = 4000000;

// A record that is exactly one frame that verifies, not marked as sent at another rate.
bool IsWholeFrame(const CaptureRecord& record) {
    const Bytes& bytes = record.bytes;
    // Refused: records with errors or drops, records shorter than a header and its two checksum
    // bytes or longer than MAX_FRAME_LENGTH, and records cut short when captured (originalLength
    // above what was kept).
    if (record.errors != 0 || record.dropCount != 0 || bytes.size() < FRAME_HEADER_LENGTH + 2 ||
        bytes.size() > MAX_FRAME_LENGTH || record.originalLength > bytes.size())
        return false;
    // Bytes 7 and 8 are the length field, high byte first, counting everything after the header.
    // With 0x01 and 0x02 it reads 258, so the record must hold exactly 258 + FRAME_HEADER_LENGTH
    // bytes.
    if (bytes[7] * 256u + bytes[8] + FRAME_HEADER_LENGTH != bytes.size())
        return false;
    unsigned char body[MAX_FRAME_LENGTH];
    int bodyLength = 0;
    return ParseFrame(bytes.data(), static_cast<int>(bytes.size()), body, &bodyLength) == 1;
}

bool IsHostFrame(const CaptureRecord& record) {
    return record.direction == HOST_TO_MODULE && IsWholeFrame(record);
}

// A record of the module's that the replay sends: not the bytes the host never got.
bool IsServed(const CaptureRecord& record) {
    // Unlike IsWholeFrame, this does not refuse errors or shortening, so a shortened module record
    // is still sent with the bytes it kept.
    return record.direction == MODULE_TO_HOST && record.dropCount == 0;
}

std::string Seconds(uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(microseconds) / 1e6);
    return text;
}

std::string Thousands(uint64_t value) {
    std::string digits = std::to_string(value);
    // Inserts commas from the right. For "4000000", at is 4 and then 1, giving "4,000,000"; at 0
    // or below the loop stops, so no leading comma appears.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

const char* LinkTypeName(uint16_t type) {
    switch (type) {
        case 1:
            return " (Ethernet)";
        case 101:
            return " (raw IP)";
        case 147:
            return " (USER0)";
        default:
            return "";
    }
}

}  // namespace

CaptureReplay::CaptureReplay() = default;

CaptureReplay::~CaptureReplay() {
    // load sets fd_ before begin, so a file that then fails its checks is still closed here.
    if (fd_ >= 0)
        close(fd_);
}

bool CaptureReplay::load(const std::string& path, std::string* error) {
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, so the type check below can
    // refuse it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // A FIFO or a device would stall or never end: only a regular file is read.
    struct stat status {};
    // If fstat fails, status stays zeroed, and the message then says the file is not regular.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) > kMaxCaptureBytes) {
        *error = path + (S_ISREG(status.st_mode) ? ": longer than 256 MiB, too long to replay"
                                                 : ": not a regular file");
        close(fd);
        return false;
    }
    fd_ = fd;
    // Loops until count bytes are in, retrying on EINTR; it returns fewer only at end of file or
    // on a read error.
    Source source = [fd](uint8_t* into, size_t count) {
        size_t done = 0;
        while (done < count) {
            ssize_t n = read(fd, into + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done;
    };
    // The rewind seeks to the start because begin reads the file twice: once in check and once for
    // the replay.
    if (!begin(
            source, [fd] { lseek(fd, 0, SEEK_SET); }, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool CaptureReplay::loadBytes(const Bytes& bytes, std::string* error) {
    held_ = bytes;
    heldAt_ = 0;
    Source source = [this](uint8_t* into, size_t count) {
        // Serves held_ from heldAt_ on; once all of it is served, n is 0, which marks the end.
        size_t n = std::min(count, held_.size() - heldAt_);
        std::copy(held_.begin() + static_cast<long>(heldAt_),
                  held_.begin() + static_cast<long>(heldAt_ + n), into);
        heldAt_ += n;
        return n;
    };
    return begin(
        source, [this] { heldAt_ = 0; }, error);
}

bool CaptureReplay::begin(Source source, Rewind rewind, std::string* error) {
    source_ = std::move(source);
    rewind_ = std::move(rewind);
    // Warnings from an earlier capture are dropped before check adds its own.
    warnings_.clear();
    if (!check(error))
        return false;
    // check used up the source through its own stream, so the source is rewound before the replay
    // stream starts.
    rewind_();
    stream_ = std::make_unique<CaptureStream>(source_);
    recordsRead_ = 0;
    next_ = 0;
    // Every position, flag and the decoding context are reset, so begin can start another capture
    // on the same object.
    context_ = TraceContext();
    previousReplied_ = false;
    // What comes before the host's first frame answers nothing: passed over.
    if (!readToNextHostFrame(nullptr)) {
        *error = "the capture changed while it was read";
        // check counted at least one host frame, so finding none now means the source's bytes
        // differ from the first reading.
        return false;
    }
    return true;
}

// The first reading: the whole file, record by record, for what the replay cannot serve.
bool CaptureReplay::check(std::string* error) {
    CaptureStream stream(source_);
    CaptureRecord record;
    size_t records = 0;
    size_t interfacesSeen = 0;
    uint64_t hostUs = 0;
    size_t shortened = 0;
    size_t firstShortened = 0;
    size_t late = 0;
    size_t firstLate = 0;
    hostFrames_ = 0;
    moduleRecords_ = 0;
    std::vector<bool> rateWarned;
    // Interfaces can appear anywhere in the stream, so this runs after each record and once at the
    // end, checking only those added since its last run.
    auto checkInterfaces = [&]() -> bool {
        const std::vector<CaptureInterface>& interfaces = stream.interfaces();
        for (; interfacesSeen < interfaces.size(); ++interfacesSeen) {
            const CaptureInterface& interface = interfaces[interfacesSeen];
            std::string which = "interface " + std::to_string(interfacesSeen);
            if (interface.linkType != LINKTYPE_SERIAL_LINE) {
                *error = which + " carries link type " + std::to_string(interface.linkType) +
                         LinkTypeName(interface.linkType) +
                         ", not the bytes of a serial line (147, USER0): not a capture of the "
                         "module's line";
                return false;
            }
            uint64_t rate = interface.bitsPerSecond;
            // A rate of 0 means the capture gives none and is accepted. An in-range rate that
            // SerialLineRateNamed does not accept only adds a warning.
            if (rate != 0 && (rate < LOWEST_RATE || rate > HIGHEST_RATE)) {
                *error = which + " runs at " + Thousands(rate) +
                         " baud, a rate no serial port runs at (" + Thousands(LOWEST_RATE) +
                         " to " + Thousands(HIGHEST_RATE) + ")";
                return false;
            }
            if (rate != 0 && !SerialLineRateNamed(static_cast<int>(rate))) {
                warnings_.push_back(which + " runs at " + Thousands(rate) +
                                    " baud, which no standard rate code names: a host reaches "
                                    "it only where its port takes any rate");
            }
        }
        return true;
    };
    while (stream.next(&record, error)) {
        ++records;
        if (!checkInterfaces())
            return false;
        const CaptureInterface& interface = stream.interfaces()[record.interfaceId];
        // A snap length of 0 imposes no limit.
        if (interface.snapLength != 0 && record.bytes.size() > interface.snapLength) {
            *error = "record " + std::to_string(records) + " holds " +
                     std::to_string(record.bytes.size()) +
                     " bytes, more than its interface's snap length of " +
                     std::to_string(interface.snapLength) + ": a broken capture";
            return false;
        }
        // startUs_ is the time of the first record of any kind; answer measures its "into it"
        // times from here.
        if (records == 1)
            startUs_ = record.timeUs;
        if (IsHostFrame(record)) {
            ++hostFrames_;
            hostUs = record.timeUs;
        } else if (hostFrames_ > 0 && IsServed(record)) {
            ++moduleRecords_;
            // shortened++ == 0 holds only for the first, so firstShortened keeps its record number
            // while the count goes on; late works the same way.
            if (record.originalLength > record.bytes.size() && shortened++ == 0)
                firstShortened = records;
            // The first test keeps the unsigned subtraction from wrapping when a module record is
            // stamped before the host frame that precedes it.
            if (record.timeUs > hostUs && record.timeUs - hostUs > kLongestDelayUs && late++ == 0)
                firstLate = records;
        }
    }
    // stream.next returns false both at the end and on an error; only a non-empty error tells them
    // apart, which requires *error to be empty on entry.
    if (!error->empty())
        return false;
    if (!checkInterfaces())
        return false;
    // Sections are checked only after the whole stream, once every section header has been read.
    for (const CaptureSection& section : stream.sections()) {
        if (section.major != 1) {
            *error = "a section of pcapng version " + std::to_string(section.major) + "." +
                     std::to_string(section.minor) + ": only version 1 is read";
            return false;
        }
    }
    if (hostFrames_ == 0) {
        *error =
            "the capture holds no frame from the host (no record marked outbound that is a "
            "whole frame)";
        return false;
    }
    if (shortened) {
        warnings_.push_back(std::to_string(shortened) +
                            " of the module's records kept only their first bytes (the first is "
                            "record " +
                            std::to_string(firstShortened) + "): the replay sends what they kept");
    }
    if (late) {
        warnings_.push_back(std::to_string(late) + " of the module's records came more than " +
                            Seconds(kLongestDelayUs) +
                            " after the host's frame before them (the first is record " +
                            std::to_string(firstLate) + "): the replay sends each after " +
                            Seconds(kLongestDelayUs));
    }
    return true;
}

// Stops just after the next whole host frame, keeping it and its record number. Served records on
// the way are appended to between when it is given. At the end of the capture, or on a stream
// error, haveNext_ stays false and the error is not reported.
bool CaptureReplay::readToNextHostFrame(std::vector<CaptureRecord>* between) {
    haveNext_ = false;
    CaptureRecord record;
    std::string error;
    while (stream_->next(&record, &error)) {
        ++recordsRead_;
        if (IsHostFrame(record)) {
            nextHost_ = std::move(record);
            nextHostRecord_ = recordsRead_;
            haveNext_ = true;
            return true;
        }
        if (between && IsServed(record))
            between->push_back(std::move(record));
    }
    return false;
}

int CaptureReplay::expectedRate() const {
    // 0 when no host frame is held, when its interface gives no rate, or when the recorded rate is
    // above HIGHEST_RATE; this last case also keeps the int cast in range.
    if (!haveNext_)
        return 0;
    uint64_t rate = stream_->interfaces()[nextHost_.interfaceId].bitsPerSecond;
    return rate <= HIGHEST_RATE ? static_cast<int>(rate) : 0;
}

bool CaptureReplay::matches(const Bytes& arrived, const Bytes& expected) const {
    if (arrived == expected)
        return true;
    // The same command, as long, differing only in the bytes of ignored fields and the checksum.
    if (ignored_.empty() || arrived.size() != expected.size() ||
        arrived.size() <= FRAME_HEADER_LENGTH + 2 || arrived[6] != PacketId::Command ||
        expected[6] != PacketId::Command)
        return false;
    // Only a command FindCommand knows has fields to ignore, and the command byte after the header
    // must be the same in both.
    const CommandRow* command = FindCommand(expected[FRAME_HEADER_LENGTH]);
    if (!command || arrived[FRAME_HEADER_LENGTH] != expected[FRAME_HEADER_LENGTH])
        return false;
    std::vector<bool> passedOver(arrived.size(), false);
    // The two checksum bytes are passed over, since any changed field also changes the checksum.
    passedOver[arrived.size() - 1] = passedOver[arrived.size() - 2] = true;
    for (int i = 0; i < FieldCount(command->parameters); ++i) {
        const FieldAt& at = command->parameters[i];
        if (std::find(ignored_.begin(), ignored_.end(), at.field) == ignored_.end())
            continue;
        // Field bytes that would lie past the frame's end are skipped rather than indexed.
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

// Three cases give a divergence and no pieces: the capture has no host frame left, the host sent
// before the previous reply was due, or the bytes do not match.
CaptureReplay::Answer CaptureReplay::answer(const Bytes& frame, int paceBaud, uint64_t earlyUs) {
    Answer answer;
    if (!haveNext_) {
        answer.divergence = "replay: the host sent a frame after the last one of the capture (" +
                            std::to_string(hostFrames_) + " frames)\n  arrived  " +
                            describe(FRAME_SENT, frame, context_);
        return answer;
    }
    // earlyUs counts only when the previous host frame had a whole-frame reply; after a frame with
    // no reply, an early arrival is accepted.
    if (earlyUs > 0 && previousReplied_) {
        answer.divergence =
            "replay: the host's frame " + std::to_string(next_ + 1) + " of " +
            std::to_string(hostFrames_) + " arrived before its recorded reply to frame " +
            std::to_string(next_) + " had gone out (" + Seconds(earlyUs) +
            " before; in the capture that reply came " + Seconds(previousReplyUs_) +
            " after frame " + std::to_string(next_) + ", and frame " + std::to_string(next_ + 1) +
            " " +
            Seconds(nextHost_.timeUs > previousHostUs_ ? nextHost_.timeUs - previousHostUs_ : 0) +
            " after it)\n  expected " + describe(FRAME_SENT, nextHost_.bytes, context_) +
            "\n  arrived  " + describe(FRAME_SENT, frame, context_);
        return answer;
    }
    if (!matches(frame, nextHost_.bytes)) {
        answer.divergence = "replay: the host's frame " + std::to_string(next_ + 1) + " of " +
                            std::to_string(hostFrames_) + " differs from the capture (record " +
                            std::to_string(nextHostRecord_) + ", " +
                            Seconds(nextHost_.timeUs - std::min(startUs_, nextHost_.timeUs)) +
                            " into it)\n  expected " +
                            describe(FRAME_SENT, nextHost_.bytes, context_) + "\n  arrived  " +
                            describe(FRAME_SENT, frame, context_);
        return answer;
    }
    // The matched frame goes through DescribeFrame before its replies, so context_ follows the
    // exchange in order.
    DescribeFrame(FRAME_SENT, frame.data(), static_cast<int>(frame.size()), &context_);
    CaptureRecord expected = std::move(nextHost_);
    std::vector<CaptureRecord> replies;
    // Reading ahead collects the served records up to the next host frame. At the end of the
    // capture haveNext_ turns false, and the next answer reports the extra frame.
    readToNextHostFrame(&replies);
    // Each record goes out when it did in the capture, counted from the host's frame; with pacing
    // it starts a line time earlier, but never before the one before it.
    uint64_t sentMs = 0;
    previousReplied_ = false;
    previousHostUs_ = expected.timeUs;
    for (const CaptureRecord& record : replies) {
        // A host frame at 1,000,000 µs and a record at 1,012,400 µs give 12,400 µs. A record
        // stamped earlier gives 0, and no offset exceeds kLongestDelayUs.
        uint64_t offsetUs = record.timeUs > expected.timeUs ? record.timeUs - expected.timeUs : 0;
        offsetUs = std::min(offsetUs, kLongestDelayUs);
        if (IsWholeFrame(record)) {
            previousReplied_ = true;
            previousReplyUs_ = offsetUs;
        }
        if (paceBaud > 0) {
            auto line = std::chrono::duration_cast<std::chrono::microseconds>(
                LinePacer::LineTime(record.bytes.size(), paceBaud));
            uint64_t lineUs = static_cast<uint64_t>(line.count());
            // The offset is shortened by the time the record's bytes take on the line at paceBaud,
            // stopping at 0.
            offsetUs = offsetUs > lineUs ? offsetUs - lineUs : 0;
        }
        // Rounded to the nearest millisecond: 12,400 µs gives (12,400 + 500) / 1000 = 12 ms, and
        // 12,600 µs gives 13 ms.
        uint64_t atMs = (offsetUs + 500) / 1000;
        // No piece is scheduled before the one before it, so no pause is negative. Pieces due at
        // 12 ms and 15 ms get pauses of 12 and 3.
        if (atMs < sentMs)
            atMs = sentMs;
        OutputPiece piece;
        piece.pauseMs = static_cast<uint32_t>(atMs - sentMs);
        piece.bytes = record.bytes;
        answer.pieces.push_back(std::move(piece));
        sentMs = atMs;
        if (IsWholeFrame(record)) {
            // Ends as the index of the last whole-frame piece; it is left as it was when no record
            // is a whole frame.
            answer.lastReplyPiece = answer.pieces.size() - 1;
            DescribeFrame(FRAME_RECEIVED, record.bytes.data(),
                          static_cast<int>(record.bytes.size()), &context_);
        }
    }
    answer.matched = true;
    // next_ counts matched host frames; the messages show the frame expected next as next_ + 1.
    ++next_;
    return answer;
}

std::string CaptureReplay::shortfall() const {
    // Empty when complete() holds or no next host frame is held to name.
    if (complete() || !haveNext_)
        return "";
    return "replay: the host sent " + std::to_string(next_) + " of the " +
           std::to_string(hostFrames_) + " frames of the capture; the next would have been\n" +
           "  expected " + describe(FRAME_SENT, nextHost_.bytes, context_);
}

std::string CaptureReplay::summary() const {
    return std::to_string(hostFrames_) + " frames from the host, " +
           std::to_string(moduleRecords_) + " records from the module after them";
}

// context is taken by value, so describing a frame never moves context_ forward.
std::string CaptureReplay::describe(FrameDirection direction, const Bytes& bytes,
                                    TraceContext context) const {
    std::string hex = (direction == FRAME_SENT ? "> " : "< ") + HexLine(bytes);
    unsigned char body[MAX_FRAME_LENGTH];
    int bodyLength = 0;
    // A record too long for body, or one that does not verify, is shown as hex only.
    if (bytes.size() > MAX_FRAME_LENGTH ||
        !ParseFrame(bytes.data(), static_cast<int>(bytes.size()), body, &bodyLength)) {
        return hex + "  | not a frame that verifies";
    }
    return hex + "  | " +
           DescribeFrame(direction, bytes.data(), static_cast<int>(bytes.size()), &context);
}

}  // namespace sim

/*
 * Feeds both directions of the line into a DuplexSplitter and passes every piece it yields to a
 * CaptureWriter, whose blocks go to a newly created file descriptor. Every public entry takes
 * mutex_. Each entry that feeds or releases the splitter then drains it through writePieces, so
 * pieces reach the writer in the order they were cut. Before a successful open, and after close,
 * the other calls record nothing; say still performs its write.
 */
#include "sim/frames/line_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quorvel_version.h"

namespace sim {

LineCapture::~LineCapture() {
    close();
}

bool LineCapture::open(const std::string& path, const std::string& portName, int baud,
                       std::string* error) {
    std::lock_guard<std::mutex> hold(mutex_);
    // O_CLOEXEC keeps the descriptor out of any child process started later.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create the capture " + path + ": " + std::strerror(errno) +
                 (errno == EEXIST ? " (--pcap writes a new file)" : "");
        return false;
    }
    fd_ = fd;
    path_ = path;
    // Each block whole or not at all: what went of a block that failed is cut off again.
    auto sink = [this, fd](const std::vector<uint8_t>& block) {
        off_t start = lseek(fd, 0, SEEK_CUR);
        size_t done = 0;
        while (done < block.size()) {
            ssize_t count = ::write(fd, block.data() + done, block.size() - done);
            // A write interrupted by a signal is simply retried.
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                stopped_ = count == 0 ? "nothing was written" : std::strerror(errno);
                // If the starting offset could not be read, nothing is cut off. When the cut-off
                // itself fails, the reason says so.
                if (start >= 0 && (ftruncate(fd, start) != 0 || lseek(fd, start, SEEK_SET) < 0))
                    stopped_ += "; and the block could not be cut off again";
                return false;
            }
            done += static_cast<size_t>(count);
        }
        return true;
    };
    // Said at once: the module goes on, the capture ends on its last whole block.
    auto notice = [this]() {
        std::fprintf(stderr,
                     "quorvel-sim: --pcap: the capture %s stopped recording (%s); it ends on the "
                     "last whole record before that\n",
                     path_.c_str(), stopped_.c_str());
    };
    writer_ =
        std::make_unique<CaptureWriter>(sink, std::string("quorvel-sim ") + QuorvelVersionText(),
                                        portName, "quorvel-sim, the module's end", baud, notice);
    return true;
}

void LineCapture::heard(const uint8_t* bytes, size_t count) {
    take(HOST_TO_MODULE, bytes, count);
}

long LineCapture::say(const Write& write, const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the bytes that `write` accepted are recorded. A short write records just its prefix,
    // and a result of 0 or less records nothing.
    long written = write(bytes, count);
    if (writer_ && written > 0) {
        line_.feed(MODULE_TO_HOST, bytes, static_cast<size_t>(written), CaptureTimeNow());
        writePieces();
    }
    return written;
}

void LineCapture::heardAtAnotherRate(const uint8_t* bytes, size_t count, int hostBaud) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!writer_)
        return;
    // Non-frame bytes the splitter is holding are written first, so this record comes after them
    // in line order.
    line_.releaseDropped();
    writePieces();
    CaptureRecord record;
    record.timeUs = CaptureTimeNow();
    record.direction = HOST_TO_MODULE;
    // These bytes bypass the splitter, so they are never joined with bytes the module actually
    // heard into a frame.
    record.errors = RECORD_RATE_ERROR;
    record.bytes.assign(bytes, bytes + count);
    record.comment =
        (hostBaud > 0 ? "sent at " + std::to_string(hostBaud) + " baud" : "sent at another rate") +
        ": the module does not hear it";
    writer_->record(std::move(record));
}

void LineCapture::rateChanged(int baud) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (writer_)
        writer_->rate(baud);
}

void LineCapture::quiet() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!writer_)
        return;
    line_.releaseDropped();
    writePieces();
}

void LineCapture::close() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (writer_) {
        // finish makes the splitter give up what it still holds, so the last bytes are written
        // before the writer goes away.
        line_.finish();
        writePieces();
        writer_.reset();
    }
    // The descriptor is closed only after the writer is destroyed, because the writer's sink
    // writes to it.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void LineCapture::take(LineDirection from, const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!writer_)
        return;
    line_.feed(from, bytes, count, CaptureTimeNow());
    writePieces();
}

// Called with the lock held.
void LineCapture::writePieces() {
    // Passes every piece the splitter has completed to the writer.
    LinePiece piece;
    while (line_.next(&piece))
        writer_->piece(piece);
}

}  // namespace sim

namespace sim {

// Read under the lock because the sink sets stopped_ while another thread holds it.
std::string LineCapture::stopped() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopped_;
}

}  // namespace sim

/*
 * Keeps received frames in a bounded deque plus a running count, and mirrors each frame to an
 * optional file opened for appending.
 */
#include "sim/frames/frame_record.h"

namespace sim {

FrameRecord::~FrameRecord() {
    if (file_)
        std::fclose(file_);
}

bool FrameRecord::appendTo(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return false;
    // The new file is opened before the old one is closed, so a failed open leaves the current
    // file in use.
    if (file_)
        std::fclose(file_);
    file_ = file;
    return true;
}

void FrameRecord::add(const Bytes& frame) {
    ++received_;
    ring_.push_back(frame);
    if (ring_.size() > keptFrames_)
        ring_.pop_front();
    if (!file_)
        return;
    std::fprintf(file_, "%s\n", HexLine(frame).c_str());
    std::fflush(file_);
}

}  // namespace sim

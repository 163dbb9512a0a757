// The record of frames received: the most recent ones in a ring, a count of all.
#include <gtest/gtest.h>

#include "sim/frames/frame_record.h"

namespace {

TEST(FrameRecord, KeepsTheMostRecentFramesAndCountsThemAll) {
    sim::FrameRecord record(3);
    for (uint8_t i = 1; i <= 5; ++i)
        record.add(sim::Bytes{i, i});
    EXPECT_EQ(record.frames(), (std::vector<sim::Bytes>{{3, 3}, {4, 4}, {5, 5}}));
    EXPECT_EQ(record.received(), 5u);
    record.clear();
    EXPECT_TRUE(record.frames().empty());
    record.add(sim::Bytes{6});
    EXPECT_EQ(record.frames(), (std::vector<sim::Bytes>{{6}}));
    EXPECT_EQ(record.received(), 6u);
}

}  // namespace

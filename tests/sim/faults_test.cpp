// Fault texts of the control channel, and how armed faults are used up.
#include <gtest/gtest.h>

#include "sim/faults.h"

namespace {

// Each fault text is a kind word followed by key=value options. The cmd option reads as
// hexadecimal, so cmd=0A gives command 0x0A. A bare kind takes the defaults: any command, one use
// and, for delay, a value of 1000.
TEST(Faults, ParsesKindsAndOptions) {
    sim::Fault fault;
    std::string reason;
    ASSERT_TRUE(sim::ParseFault("code cmd=0A times=3 value=9", &fault, &reason));
    EXPECT_EQ(fault.kind, sim::FaultKind::Code);
    EXPECT_EQ(fault.command, 0x0A);
    EXPECT_EQ(fault.times, 3u);
    EXPECT_EQ(sim::ValueOf(fault), 9);

    ASSERT_TRUE(sim::ParseFault("delay", &fault, &reason));
    EXPECT_EQ(fault.command, sim::kAnyCommand);
    EXPECT_EQ(fault.times, 1u);
    EXPECT_EQ(sim::ValueOf(fault), 1000);

    // Each kind name round-trips: parsing it and passing the parsed kind to FaultName gives back
    // the same text.
    const char* kinds[] = {"no-reply",        "noise", "bad-checksum", "split",
                           "wrong-packet-id", "code",  "stop-stream",  "oversize-stream",
                           "ack-in-stream",   "delay"};
    for (const char* kind : kinds) {
        ASSERT_TRUE(sim::ParseFault(kind, &fault, &reason)) << kind;
        EXPECT_STREQ(sim::FaultName(fault.kind), kind);
    }
}

TEST(Faults, RefusesWhatTheModuleCannotShow) {
    // Each text must be refused with a non-empty reason. The cases are: an empty or unknown kind;
    // a code value outside 1 to 255; a zero value for ack-in-stream or oversize-stream; any value
    // for wrong-packet-id; a cmd that is not hexadecimal or does not fit a byte; times=0; a
    // negative delay; an unknown option; and an option with no '='.
    for (const char* text :
         {"", "late", "code value=0", "code value=256", "ack-in-stream value=0",
          "wrong-packet-id value=7", "oversize-stream value=0", "delay cmd=1G", "delay cmd=100",
          "delay times=0", "delay value=-1", "delay speed=3", "delay cmd"}) {
        sim::Fault fault;
        std::string reason;
        EXPECT_FALSE(sim::ParseFault(text, &fault, &reason)) << text;
        EXPECT_FALSE(reason.empty()) << text;
    }
}

TEST(Faults, EachAppliesToItsCommandsAsManyTimesAsArmed) {
    sim::FaultPlan plan;
    // The braced fields are, in order, kind, command, times and value.
    plan.arm({sim::FaultKind::Code, 0x03, 2, 9});
    plan.arm({sim::FaultKind::Noise, sim::kAnyCommand, 1, 4});
    plan.arm({sim::FaultKind::Code, sim::kAnyCommand, 1, 5});  // waits behind the first code fault

    // Command 0x01 does not match the code fault armed for 0x03. It therefore takes the noise
    // fault and the any-command code fault (value 5), in the order they were armed, and spends
    // each one's single use.
    std::vector<sim::Fault> first = plan.take(0x01);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].kind, sim::FaultKind::Noise);
    EXPECT_EQ(sim::ValueOf(first[1]), 5);

    // Only the 0x03 code fault is left to apply. This take drops its count from 2 to 1.
    std::vector<sim::Fault> second = plan.take(0x03);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(sim::ValueOf(second[0]), 9);
    // Nothing remains for 0x01. The next 0x03 take spends the last use, which leaves nothing
    // armed.
    EXPECT_TRUE(plan.take(0x01).empty());
    EXPECT_EQ(plan.take(0x03).size(), 1u);
    EXPECT_EQ(plan.armed(), 0u);
}

TEST(Faults, APageFaultAppliesOnlyToTheCommandsThatNameItsPage) {
    sim::Fault fault;
    std::string reason;
    // The page option is decimal and must fit 16 bits: 600 is accepted, and 65536 is refused on
    // the next line.
    ASSERT_TRUE(sim::ParseFault("code cmd=07 page=600 times=2 value=1", &fault, &reason)) << reason;
    EXPECT_EQ(fault.page, 600);
    EXPECT_FALSE(sim::ParseFault("code page=65536", &fault, &reason));
    sim::FaultPlan plan;
    ASSERT_TRUE(sim::ParseFault("code cmd=07 page=600 times=2 value=1", &fault, &reason));
    plan.arm(fault);
    // A page fault matches only when the same command names the same page. A take that passes no
    // page does not match either. With times=2, exactly two matching takes return it.
    EXPECT_TRUE(plan.take(0x07, 599).empty());
    EXPECT_TRUE(plan.take(0x07).empty()) << "a command that names no page";
    EXPECT_EQ(plan.take(0x07, 600).size(), 1u);
    EXPECT_EQ(plan.take(0x07, 600).size(), 1u);
    EXPECT_TRUE(plan.take(0x07, 600).empty());
}

}  // namespace

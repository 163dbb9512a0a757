// The stream faults of the fault matrix again, with the simulated module sending at the pace of a
// 57,600-baud line: when the host gives up on a stream, the module is still sending the rest of
// it. The next command, sent at once, must get its own reply and not a leftover data frame.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/bulk_transfers.h"
#include "commands/module_commands.h"
#include "link/module_port.h"
#include "link/port_device_path.h"
#include "sim/module_server.h"
#include "tests/reliability/fault_matrix.h"
#include "tests/support/fake_ticks.h"
#include "tests/support/paced_module.h"

namespace {

using sim::FaultKind;

const unsigned char kPassword[4] = {0, 0, 0, 0};

class PacedStreamFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module.ok()) << module.error();
        ASSERT_EQ(SetModulePortDevice(3, module.devicePath().c_str()), 1);
        ASSERT_EQ(OpenModulePort(3, 57600), 1);
        module.placeFinger(1);
        ASSERT_EQ(CaptureImage(), 0);
        ASSERT_EQ(ExtractFeatures(1), 0);
    }
    void TearDown() override { CloseModulePort(); }

    sim::ModuleServer module{PacedAt(57600)};
};

// The Ack of the upload with a bad checksum (the whole stream follows it), a stream that stops
// before its end frame, one that carries more than a template, and one with an Ack among its
// data frames: each keeps the status the fault matrix gives it, and the password check sent right
// after it is answered.
TEST_F(PacedStreamFaults, TheNextCommandGetsItsOwnReplyAfterEachStreamFault) {
    for (FaultKind kind : {FaultKind::BadChecksum, FaultKind::StopStream, FaultKind::OversizeStream,
                           FaultKind::AckInStream}) {
        SCOPED_TRACE(sim::FaultName(kind));
        sim::Fault fault;
        fault.kind = kind;
        fault.command = 0x08;
        module.armFault(fault);
        unsigned char store[TEMPLATE_SIZE];
        int length = 0;
        CommandStatus status;
        {
            // The stopped stream waits out a 16-second frame limit: 0.8 s of real time.
            fake_ticks::Accelerated clock(20);
            status = ReadFeatures(store, &length);
        }
        EXPECT_EQ(status,
                  fault_matrix::ExpectedFor(fault_matrix::Command::ReadFeatures, kind).status);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VerifyPassword(kPassword), 0) << "a leftover of the stream answered it";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
}

}  // namespace

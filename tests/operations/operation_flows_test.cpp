/*
 * Drives each operation kind against the simulated module behind a real port and checks three
 * things per run: the events posted to the recorder, the command codes the module received in
 * order, and what the host-side templates and image hold afterwards. Flows builds on ModuleOnPort.
 * Run clears the recorded events and the received frames, starts one operation, waits for the
 * runner to go idle and returns the events, so each check sees only that run. Faults, finger
 * policies and event watchers are set on the module or the runner before Run, and are cleared or
 * replaced before the next case.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "commands/bulk_transfers.h"
#include "commands/link_lock.h"
#include "commands/module_commands.h"
#include "link/module_port.h"
#include "link/port_device_path.h"
#include "operations/event_recorder.h"
#include "operations/operation_flows.h"
#include "operations/operation_runner.h"
#include "sim/fingers/finger_image.h"
#include "sim/module_server.h"
#include "tests/support/left_line_settings.h"
#include "tests/support/module_on_port.h"
#include "tests/support/operation_waits.h"
#include "tests/support/recorded_events.h"

namespace {

using namespace std::chrono_literals;

const OperationEvent kPlace{EVT_PLACE_FINGER, 1};
const OperationEvent kLift{EVT_LIFT_FINGER, 1};
const OperationEvent kImage{EVT_IMAGE_READY, 0};
const OperationEvent kTimeout{EVT_FINGER_TIMEOUT, 0};

class Flows : public ModuleOnPort {
  protected:
    void SetUp() override {
        ModuleOnPort::SetUp();
        // Images are off by default; the tests that want them set showImage to 1 before Run.
        showImage = 0;
        SetSlotField(1);
        // Both templates start filled with 0x5A and marked TEMPLATE_SIZE long, so a flow that
        // empties one shows a length of 0, and one that leaves it alone keeps the full length.
        std::memset(&enrolledTemplate, 0x5A, sizeof enrolledTemplate.bytes);
        std::memset(&capturedTemplate, 0x5A, sizeof capturedTemplate.bytes);
        enrolledTemplate.length = TEMPLATE_SIZE;  // an earlier template, still usable
        capturedTemplate.length = TEMPLATE_SIZE;
    }
    // Clearing events and received frames first makes RecordedEvents and Commands cover only this
    // run; if the operation is still running after the wait, the expectation fails but the events
    // so far are still returned.
    Events Run(OperationKind kind) {
        ClearRecordedEvents();
        module->clearReceivedFrames();
        StartOperation(kind);
        EXPECT_TRUE(WaitUntilIdle(30000)) << "the operation never ended";
        return RecordedEvents();
    }

    // The command codes the module received, in order.
    std::vector<int> Commands() const { return module->receivedCommands(); }
    // Counts how often one command code appears in this run's commands, e.g. 2 for 0x0A after an
    // enroll with images shown.
    size_t CountOf(int code) const {
        size_t n = 0;
        for (int c : Commands())
            n += c == code;
        return n;
    }

    // Enrolls finger 1 into page on the module, with the auto finger.
    void EnrollOnModule(int page) {
        // The auto finger answers each capture with finger 1; the store goes to the page put in
        // the slot field, and the final event must report success.
        module->setAutoFinger(1);
        SetSlotField(page);
        ASSERT_EQ(Run(ModuleEnroll).back(), (OperationEvent{EVT_MODULE_ENROLL_DONE, 1}));
    }
};

TEST_F(Flows, SuccessfulRunsPostTheirEventsWithAndWithoutImages) {
    struct Case {
        OperationKind kind;
        OperationEvent done;
    } cases[] = {
        {HostEnroll, {EVT_HOST_ENROLL_DONE, 1}},
        {ModuleEnroll, {EVT_MODULE_ENROLL_DONE, 1}},
        {HostCapture, {EVT_HOST_CAPTURE_DONE, 1}},
        {ModuleVerify, {EVT_VERIFY_DONE, 1}},
        {ModuleIdentify, {EVT_IDENTIFY_DONE, IdentifiedValue(1)}},
    };
    // Each kind runs once without and once with images. The table order matters: the module enroll
    // stores finger 1 at slot 1 (the field SetUp set) before verify loads it and identify finds it
    // as IdentifiedValue(1).
    for (int show : {0, 1}) {
        for (const Case& c : cases) {
            // Slot 1 holds finger 1 (stored by the enroll above it in the table), loaded for
            // verify.
            if (c.kind == ModuleVerify) {
                // Verify compares against the template loaded from slot 1 here, so the load must
                // succeed first.
                ASSERT_EQ(LoadTemplate(1), 0);
            }
            module->setAutoFinger(1);
            showImage = show;
            // Presentations are counted from here, since earlier cases in the loop have already
            // presented images.
            int presents = PresentedImageCount();
            Events events = Run(c.kind);
            bool twoFingers = c.kind == HostEnroll || c.kind == ModuleEnroll;
            // Builds the expected sequence: for HostEnroll with show 1 it is place, lift, image,
            // place, image, done, while a one-finger kind without images is just place, lift,
            // done.
            Events expected = {kPlace, kLift};
            if (show)
                expected.push_back(kImage);
            if (twoFingers) {
                expected.push_back(kPlace);
                if (show)
                    expected.push_back(kImage);
            }
            expected.push_back(c.done);
            EXPECT_EQ(events, expected) << "kind " << c.kind << " show " << show;
            // Each shown image costs one 0x0A command and one presentation per finger: 2 for the
            // enroll kinds, 1 for the others, 0 with images off.
            EXPECT_EQ(CountOf(0x0A), show ? (twoFingers ? 2u : 1u) : 0u) << c.kind;
            EXPECT_EQ(PresentedImageCount() - presents, show ? (twoFingers ? 2 : 1) : 0) << c.kind;
        }
    }
}

// A host capture must leave capturedTemplate holding exactly the bytes of the module's feature
// buffer 1, not just the right length.
TEST_F(Flows, HostTemplatesHoldWhatTheModuleSent) {
    module->setAutoFinger(4);
    ASSERT_EQ(Run(HostCapture).back(), (OperationEvent{EVT_HOST_CAPTURE_DONE, 1}));
    EXPECT_EQ(capturedTemplate.length, TEMPLATE_SIZE);
    sim::Bytes buffer1 = module->featureBuffer(1);
    ASSERT_EQ(buffer1.size(), static_cast<size_t>(TEMPLATE_SIZE));
    EXPECT_EQ(0, std::memcmp(capturedTemplate.bytes, buffer1.data(), TEMPLATE_SIZE));
}

// Also through a port that a terminal program left with XON/XOFF and hardware flow control on:
// the image's many XON (11) and XOFF (13) bytes arrive as they are.
TEST_F(Flows, TheShownImageIsTheModulesImageExpandedAndPresented) {
    // The port is closed and the device opened directly so left_line_settings can leave flow
    // control on; OpenModulePort must then still open it, and the transfer must come through those
    // settings.
    CloseModulePort();
    int device = open(module->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(device, 0);
    ASSERT_TRUE(left_line_settings::LeaveOn(device));
    close(device);
    ASSERT_EQ(OpenModulePort(3, 57600), 1);
    int presentsBefore = PresentedImageCount();
    module->setAutoFinger(3);
    showImage = 1;
    ASSERT_EQ(Run(HostCapture).back(), (OperationEvent{EVT_HOST_CAPTURE_DONE, 1}));
    sim::Bytes packed = sim::PackedFingerImage(3);
    // Guards the test itself: the packed image must contain many XON and XOFF bytes, or a link
    // that swallowed them would still pass.
    ASSERT_GT(std::count(packed.begin(), packed.end(), 0x11), 10);
    ASSERT_GT(std::count(packed.begin(), packed.end(), 0x13), 10);
    // Each packed byte carries two 4-bit pixels; the high nibble becomes the first pixel as is and
    // the low nibble is shifted up for the second, so 0x3C expands to 0x30 then 0xC0.
    for (size_t i = 0; i < packed.size(); ++i) {
        ASSERT_EQ(RawImage[2 * i], packed[i] & 0xF0) << i;
        ASSERT_EQ(RawImage[2 * i + 1], (packed[i] & 0x0F) << 4) << i;
    }
    EXPECT_EQ(imagePixelCount.load(), IMAGE_PIXELS);
    // Presented once, after the transfer had filled RawImage.
    EXPECT_EQ(PresentedImageCount(), presentsBefore + 1);
    std::vector<unsigned char> presented = LastPresentedImage();
    ASSERT_EQ(presented.size(), static_cast<size_t>(IMAGE_PIXELS));
    EXPECT_EQ(0, std::memcmp(presented.data(), RawImage, IMAGE_PIXELS));
}

// With no finger ever placed, the place wait runs out: the module sees FINGER_WAIT_ATTEMPTS
// capture commands and nothing else, and the flow posts place then time-out.
TEST_F(Flows, NoFingerMeansNineteenCapturesAndNothingElse) {
    module->setFingerPolicy("none");
    for (OperationKind kind : {HostEnroll, ModuleVerify}) {
        EXPECT_EQ(Run(kind), (Events{kPlace, kTimeout}));
        EXPECT_EQ(Commands(), std::vector<int>(FINGER_WAIT_ATTEMPTS, 0x01));
        EXPECT_EQ(enrolledTemplate.length, TEMPLATE_SIZE) << "a time-out changed a template";
    }
}

// The finger is placed once and never lifted. The first capture and extract succeed, then every
// capture of the lift wait still sees the finger, so the sequence is 0x01, 0x02 and
// FINGER_WAIT_ATTEMPTS more 0x01 before the time-out.
TEST_F(Flows, AFingerThatStaysOnRunsOutTheLiftWait) {
    module->placeFinger(2);
    for (OperationKind kind : {HostEnroll, ModuleEnroll}) {
        EXPECT_EQ(Run(kind), (Events{kPlace, kLift, kTimeout}));
        std::vector<int> expected = {0x01, 0x02};
        expected.insert(expected.end(), FINGER_WAIT_ATTEMPTS, 0x01);
        EXPECT_EQ(Commands(), expected);
        // The first extract already filled feature buffer 1, yet the time-out leaves
        // enrolledTemplate at full length.
        EXPECT_FALSE(module->featureBuffer(1).empty());
        EXPECT_EQ(enrolledTemplate.length, TEMPLATE_SIZE);
    }
}

// The forced score decides the result around a threshold of 80: 80 and 200 match, 79 does not; the
// template is reloaded before each run.
TEST_F(Flows, VerifyMatchesAtEightyAndNotBelow) {
    EnrollOnModule(5);
    struct {
        int score;
        uint32_t value;
    } cases[] = {{80, 1}, {79, 0}, {200, 1}};
    for (const auto& c : cases) {
        module->forceScore(c.score);
        ASSERT_EQ(LoadTemplate(5), 0);
        module->setAutoFinger(1);
        EXPECT_EQ(Run(ModuleVerify).back(), (OperationEvent{EVT_VERIFY_DONE, c.value})) << c.score;
    }
    // A refused match fails whatever score came back.
    module->forceScore(99);
    // Refuses the match command 0x03 while the score stays at 99, so the result must come from the
    // refusal, not from the score.
    module->armFault({sim::FaultKind::Code, 0x03, 1, 9});
    module->setAutoFinger(1);
    EXPECT_EQ(Run(ModuleVerify).back(), (OperationEvent{EVT_VERIFY_DONE, 0}));
}

TEST_F(Flows, VerifyOfAnotherFingerFails) {
    EnrollOnModule(5);
    ASSERT_EQ(LoadTemplate(5), 0);
    module->setAutoFinger(2);
    EXPECT_EQ(Run(ModuleVerify).back(), (OperationEvent{EVT_VERIFY_DONE, 0}));
}

// Each page is enrolled alone into an emptied library, so identify can only report that page;
// after the loop the library is empty and identify reports 0.
TEST_F(Flows, IdentifyReportsThePageFoundOrFailure) {
    for (int page : {0, 2}) {
        module->setFingerPolicy("none");
        EnrollOnModule(page);
        module->setAutoFinger(1);
        EXPECT_EQ(Run(ModuleIdentify).back(),
                  (OperationEvent{EVT_IDENTIFY_DONE, IdentifiedValue(page)}));
        ASSERT_EQ(EmptyTemplates(), 0);
    }
    // The identified value puts the page in the high 16 bits and 1 in the low bits: page 2 gives 2
    // × 65536 + 1 = 131073, and page 0 gives 1, which stays distinct from the failure value 0.
    EXPECT_EQ(IdentifiedValue(0), 1u);
    EXPECT_EQ(IdentifiedValue(2), 2u * 65536u + 1u);
    EXPECT_EQ(IdentifiedValue(65535), 0xFFFF0001u);
    module->setAutoFinger(1);
    EXPECT_EQ(Run(ModuleIdentify).back(), (OperationEvent{EVT_IDENTIFY_DONE, 0}))
        << "empty library";
}

TEST_F(Flows, ModuleEnrollStoresAtTheSlotShownWhenItStores) {
    SetSlotField(0);  // an empty field reads as 0
    EnrollOnModule(0);
    EXPECT_TRUE(module->pageStored(0));

    // The field changes while the operator places fingers: the number shown at the store wins.
    SetSlotField(3);
    // The watcher rewrites the field to 9 on the lift event, after the run started with 3, so a
    // store to page 9 shows the slot is read at the store and not at the start.
    WatchOperationEvents(
        [](OperationEvent event, void*) {
            if (event.code == EVT_LIFT_FINGER)
                SetSlotField(9);
        },
        nullptr);
    module->setAutoFinger(1);
    EXPECT_EQ(Run(ModuleEnroll).back(), (OperationEvent{EVT_MODULE_ENROLL_DONE, 1}));
    EXPECT_TRUE(module->pageStored(9));
    EXPECT_FALSE(module->pageStored(3));
}

// 65,536 would otherwise be stored over slot 0.
TEST_F(Flows, ASlotOutsideZeroTo65535StoresNothingAndEmptiesTheEnrolledTemplate) {
    // Both values lie outside 0..65535: the flow must refuse before any store command 0x06, report
    // failure and empty enrolledTemplate, which is refilled before each case.
    for (int slot : {-1, 65536}) {
        SetSlotField(slot);
        enrolledTemplate.length = TEMPLATE_SIZE;
        module->setAutoFinger(1);
        EXPECT_EQ(Run(ModuleEnroll).back(), (OperationEvent{EVT_MODULE_ENROLL_DONE, 0})) << slot;
        EXPECT_EQ(CountOf(0x06), 0u) << slot;
        EXPECT_EQ(enrolledTemplate.length, 0) << slot;
    }
    // 65536 cut to two bytes would name page 0, so page 0 must still be empty.
    EXPECT_FALSE(module->pageStored(0));
}

// Which template each failure empties: the failing command is refused by the module once.
TEST_F(Flows, FailureExitsResetTheTemplatesTheyShould) {
    struct Case {
        const char* name;
        OperationKind kind;
        int failingCode;
        bool secondFinger;  // arm the fault only once the second finger is awaited
        int show;
        unsigned done;
        int enrolledAfter;
        int capturedAfter;
    } cases[] = {
        {"host enroll, first extract", HostEnroll, 0x02, false, 0, EVT_HOST_ENROLL_DONE, 0, 512},
        {"host enroll, second extract", HostEnroll, 0x02, true, 0, EVT_HOST_ENROLL_DONE, 512, 512},
        {"host enroll, merge", HostEnroll, 0x05, false, 0, EVT_HOST_ENROLL_DONE, 0, 512},
        {"host enroll, read features", HostEnroll, 0x08, false, 0, EVT_HOST_ENROLL_DONE, 0, 512},
        {"host enroll, second image", HostEnroll, 0x0A, true, 1, EVT_HOST_ENROLL_DONE, 0, 512},
        {"module enroll, second extract", ModuleEnroll, 0x02, true, 0, EVT_MODULE_ENROLL_DONE, 512,
         512},
        {"module enroll, merge", ModuleEnroll, 0x05, false, 0, EVT_MODULE_ENROLL_DONE, 0, 512},
        {"module enroll, store", ModuleEnroll, 0x06, false, 0, EVT_MODULE_ENROLL_DONE, 0, 512},
        {"host capture, image", HostCapture, 0x0A, false, 1, EVT_HOST_CAPTURE_DONE, 512, 0},
        {"host capture, extract", HostCapture, 0x02, false, 0, EVT_HOST_CAPTURE_DONE, 512, 0},
        {"host capture, read features", HostCapture, 0x08, false, 0, EVT_HOST_CAPTURE_DONE, 512, 0},
        {"verify, image", ModuleVerify, 0x0A, false, 1, EVT_VERIFY_DONE, 512, 512},
        {"identify, search", ModuleIdentify, 0x04, false, 0, EVT_IDENTIFY_DONE, 512, 512},
    };
    // The watcher is a lambda without captures, so the server to arm and the code to fail reach it
    // through these statics, while the place count goes through its void pointer argument.
    static sim::ModuleServer* armed;
    static int armedCode;
    for (const Case& c : cases) {
        // Both templates are refilled and old faults cleared, so each case's lengths reflect only
        // its own failure.
        enrolledTemplate.length = TEMPLATE_SIZE;
        capturedTemplate.length = TEMPLATE_SIZE;
        module->clearFaults();
        showImage = c.show;
        armed = module.get();
        armedCode = c.failingCode;
        int placings = 0;
        if (c.secondFinger) {
            WatchOperationEvents(
                [](OperationEvent event, void* count) {
                    // The second place event means the first finger's steps are done; arming now
                    // makes the command fail only on the second finger, e.g. the second extract of
                    // a host enroll, which by the table leaves enrolledTemplate at full length.
                    if (event.code == EVT_PLACE_FINGER && ++*static_cast<int*>(count) == 2) {
                        armed->armFault({sim::FaultKind::Code, armedCode, 1, 1});
                    }
                },
                &placings);
        } else {
            // Removes any watcher left from an earlier case before arming the fault at once.
            WatchOperationEvents(nullptr, nullptr);
            module->armFault({sim::FaultKind::Code, c.failingCode, 1, 1});
        }
        module->setAutoFinger(1);
        EXPECT_EQ(Run(c.kind).back(), (OperationEvent{c.done, 0})) << c.name;
        // The watcher is removed so it cannot arm faults during later runs.
        WatchOperationEvents(nullptr, nullptr);
        EXPECT_EQ(enrolledTemplate.length, c.enrolledAfter) << c.name;
        EXPECT_EQ(capturedTemplate.length, c.capturedAfter) << c.name;
    }
}

TEST_F(Flows, ADirectCommandDuringAFingerWaitRunsBetweenCapturesWithItsFrameIntact) {
    module->setFingerPolicy("none");
    // Every capture answer is delayed, so the verify's finger wait is still running when the test
    // thread sends its delete of slot 300.
    module->armFault({sim::FaultKind::Delay, 0x01, 40, 20});  // each capture answer takes 20 ms
    ClearRecordedEvents();
    module->clearReceivedFrames();
    StartOperation(ModuleVerify);
    // Two handled frames mean the wait is under way, so the delete has to share the link with the
    // flow's captures.
    ASSERT_TRUE(module->waitForHandledFrames(2, 5000));
    EXPECT_EQ(DeleteTemplates(300), 0);
    ASSERT_TRUE(WaitUntilIdle(30000));
    std::vector<int> codes = Commands();
    // The delete neither adds nor drops a capture, and it lands strictly between the first and
    // last command.
    ASSERT_EQ(CountOf(0x01), static_cast<size_t>(FINGER_WAIT_ATTEMPTS));
    ASSERT_EQ(CountOf(0x0C), 1u);
    EXPECT_NE(codes.front(), 0x0C);
    EXPECT_NE(codes.back(), 0x0C);
    // Every frame the module got verified as a whole: nothing was interleaved.
    EXPECT_EQ(module->receivedFrames().size(), codes.size());
    bool found = false;
    for (const auto& frame : module->receivedFrames()) {
        // Index 9 holds the command code in these frames; the delete frame must match the expected
        // bytes exactly.
        if (frame.size() > 9 && frame[9] == 0x0C) {
            found = true;
            EXPECT_EQ(frame, (sim::Bytes{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x07, 0x0C,
                                         0x01, 0x2C, 0x00, 0x01, 0x00, 0x42}));
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(RecordedEvents(), (Events{kPlace, kTimeout}));
}

TEST_F(Flows, ClosingThePortDuringALongCaptureEndsTheOperationWithItsTimeout) {
    // The module never answers, so the first capture would block for its full limit unless closing
    // the port ends it.
    module->setSilent(true);  // a capture would wait its whole 160 seconds
    ClearRecordedEvents();
    StartOperation(HostCapture);
    ASSERT_TRUE(module->waitForHandledFrames(1, 5000));
    auto started = std::chrono::steady_clock::now();
    // The port change takes the link lock while a capture is pending; the whole close must still
    // finish within a second.
    AcquireLinkForPortChange();
    CloseModulePort();
    ReleaseLinkAfterPortChange();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_TRUE(WaitUntilIdle(5000));
    // The aborted capture ends the flow as a finger time-out, not as any other result.
    EXPECT_EQ(RecordedEvents(), (Events{kPlace, kTimeout}));
}

}  // namespace

/*
 * A gtest fixture that points module port 3 at a pseudo-terminal's slave end and opens it at 57600
 * baud before each test, closing it afterwards, while the test plays the far end through line.
 */
#pragma once
// A module port opened on a pseudo-terminal whose other end the test plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "link/frame_codec.h"
#include "link/module_port.h"
#include "link/port_device_path.h"
#include "sim/line/pseudo_terminal.h"
#include "tests/support/frame_of.h"

using Bytes = std::vector<unsigned char>;

// Returns a copy of a with b appended; a is taken by value so the caller's vector is left
// unchanged.
inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PortOnPseudoTerminal : public ::testing::Test {
  protected:
    enum { PORT = 3 };
    void SetUp() override {
        ASSERT_TRUE(line.ok());
        ASSERT_EQ(SetModulePortDevice(PORT, line.slavePath().c_str()), 1);
        ASSERT_EQ(OpenModulePort(PORT, 57600), 1);
    }
    void TearDown() override { CloseModulePort(); }

    sim::PseudoTerminal line;
};

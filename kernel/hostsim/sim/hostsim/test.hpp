// SPDX-License-Identifier: GPL-2.0-only
// The gtest base for module tests: every test starts on a fresh kernel and
// fails if it leaves work, memory, references or unexpected WARNs behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"

namespace hostsim {

// Unloads what is loaded, lets the kernel settle and lists what was left.
std::vector<std::string> check_clean();

class KernelTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
};

}  // namespace hostsim

// SPDX-License-Identifier: GPL-2.0-only
// The gtest base for module tests: every test starts on a fresh kernel and
// fails if it leaves work, memory, references or unexpected WARNs behind.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"

namespace hostsim {

// Unloads what is loaded, lets the kernel settle and lists what was left.
std::vector<std::string> check_clean();

// Allocation-failure sweep: for n = 1, 2, ... runs setup(), then act() with
// the n-th allocation failing, then check() if that failure struck. It ends
// with the first attempt that never reached its n-th allocation, so every
// allocation act() makes has failed once; that attempt's state is left to
// the caller. Returns how many attempts had an allocation fail.
unsigned int sweep_allocations(const std::function<void()> &setup,
			       const std::function<void()> &act,
			       const std::function<void()> &check);

class KernelTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
};

}  // namespace hostsim

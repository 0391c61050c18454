// SPDX-License-Identifier: GPL-2.0-only
#include <gtest/gtest.h>

#include "hostsim/test.hpp"

class Hostsim : public hostsim::KernelTest {};

TEST_F(Hostsim, StartsClean)
{
	EXPECT_EQ(hostsim::pending_work(), 0u);
}

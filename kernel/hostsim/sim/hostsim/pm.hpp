// SPDX-License-Identifier: GPL-2.0-only
// System sleep and wake-up.
//
// The fake models wakeup capability and enable, wake IRQs
// (`devm_pm_set_wake_irq`, "wake irq already initialized"), system
// suspend/resume: freezable queues, sleep callbacks in reverse bind order,
// wake IRQs armed, then IRQs suspended, wake-ups recorded, `suspend()`
// returning -EBUSY for a wake-up on the way down (everything resumed);
// runtime PM held by a reference from prepare to complete and disabled from
// the late suspend to the early resume phase.
#pragma once

#include <vector>

struct device;

namespace hostsim {

// System sleep: freezes the freezable work queues and suspends interrupts;
// wake-armed lines that fire meanwhile are recorded as wake-ups. A
// wake-armed line that is on and asserted as the system goes down wakes it
// at once: everything resumes again and suspend() returns -EBUSY.
int suspend();
void resume();
const std::vector<int> &wakeups();

bool wakeup_enabled(struct device *dev);
int wake_irq(struct device *dev);

}  // namespace hostsim

// SPDX-License-Identifier: GPL-2.0-only
// Work queues: what is still queued or armed.
//
// The fake models the system queues (`system_percpu_wq` and `system_wq` are
// distinct; freezable ones hold items while frozen), work and delayed work
// with the kernel's pending, cancel, disable/enable and flush rules; an item
// runs on its own context, never twice at once, and the `_sync` calls and
// `flush_work` wait for it; what is pending on each queue.
#pragma once

#include <cstddef>

struct workqueue_struct;

namespace hostsim {

// Queued work items plus armed timers, hostsim's own included.
size_t pending_work();
// Work items queued or waiting on their timer for the queue `wq`.
size_t pending_work_on(const struct workqueue_struct *wq);

}  // namespace hostsim

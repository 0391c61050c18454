// SPDX-License-Identifier: GPL-2.0-only
// Device links.
//
// The fake models device links: `device_link_add()` with its flags
// (stateless, managed, AUTOREMOVE_CONSUMER/SUPPLIER, AUTOPROBE_CONSUMER,
// SYNC_STATE_ONLY; the merge of a second request, refusal of contradicting
// flags and of cycles), managed links holding a consumer's probe ("supplier X
// not ready") until its supplier is bound, unbinding consumers before their
// supplier, a WARN for a consumer that binds while its supplier is not; links
// the device tree implies (interrupts, `*-gpios`, `*-supply`,
// `power-supplies`, `pinctrl-N`, the remote ends of the device's own graph):
// a consumer waits ("wait for supplier /path") for a supplier node that will
// become a device, suppliers a test provider serves without a device (GPIO
// chips, regulators) are ready, a cycle is relaxed ("Fixed dependency
// cycle(s)") into sync-state-only links that order nothing and go when the
// consumer binds, the suppliers of a device's available descendant nodes
// (a connector's graph, say) get such proxy links from the device without
// holding it back, and a driver's own request for such a pair turns its
// link into a permanent managed one (AUTOREMOVE flags not taken over) that
// keeps its state, "consumer probe" during the probe even when the supplier
// is unbinding; once a device has bound, its node's suppliers are no longer
// linked or waited for; a test hook that runs something (an unbind) as a
// given link is about to be made, and `during_unbind()` (device.hpp) for a
// probe that starts once an unbind has passed its check of the links. An
// unbind started inside a consumer's probe cannot wait for that probe as the
// kernel does: it goes on as one that passed its check just before.
#pragma once

#include <functional>

struct device;

namespace hostsim {

// Runs fn once, as the next device_link_add() from consumer to supplier
// that a driver asks for starts (fw_devlink's own links do not count): what
// another CPU could do in that instant (an unbind, say).
void before_link_add(struct device *consumer, struct device *supplier, std::function<void()> fn);

}  // namespace hostsim

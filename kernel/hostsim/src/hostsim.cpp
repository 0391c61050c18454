// SPDX-License-Identifier: GPL-2.0-only
// Starting the simulated kernel afresh, and the checks a test ends with.
#include <cstdio>
#include <string>

#include "hostsim/hostsim.hpp"
#include "hostsim/test.hpp"
#include "internal.hpp"

using namespace hostsim::detail;

namespace hostsim {

void reset()
{
	unload_all_modules();
	reset_sched();
	// Board devices go first, while the device model can still unbind them.
	reset_input();
	reset_i2c();
	reset_spi();
	reset_platform();
	reset_psy();
	reset_gpio();
	reset_regulators();
	reset_clocks();
	reset_v4l2();
	reset_typec();
	reset_aux_bridge();
	reset_firmware();
	reset_drm();
	reset_dsi();
	reset_backlight();
	reset_debugfs();
	reset_irqs();
	reset_pm();
	reset_workqueues();
	reset_runtime_pm();
	reset_time();
	reset_devices();
	reset_devlinks();
	reset_of();
	reset_core();
	reset_pinctrl();
}

std::vector<std::string> check_clean()
{
	std::vector<std::string> problems;
	unload_all_modules();
	run();
	if (size_t n = detail::pending_work())
		problems.push_back(detail::format("%zu work items or timers still pending", n));
	if (size_t n = detail::blocked_items())
		problems.push_back(detail::format("%zu work items or interrupt threads still blocked", n));
	for (const auto &leak : leak_report())
		problems.push_back("leaked " + leak);
	if (size_t n = gpio_leaked_refs())
		problems.push_back(detail::format("%zu gpio_device references or GPIO lines not put", n));
	if (size_t n = pinctrl_maps())
		problems.push_back(detail::format("%zu pin-control map tables still registered", n));
	if (size_t n = detail::pinctrl_handles())
		problems.push_back(detail::format("%zu pin-control handles not put", n));
	if (size_t n = detail::regulator_handles())
		problems.push_back(detail::format("%zu regulator handles not put", n));
	if (size_t n = detail::clock_handles())
		problems.push_back(detail::format("%zu clock handles not put", n));
	if (size_t n = detail::v4l2_leftovers())
		problems.push_back(detail::format("%zu V4L2 async registrations not removed", n));
	if (size_t n = detail::typec_refs_held())
		problems.push_back(detail::format("%zu Type-C switch references not put", n));
	if (size_t n = hostsim::drm_panels())
		problems.push_back(detail::format("%zu DRM panels still registered", n));
	if (size_t n = detail::backlights_registered())
		problems.push_back(detail::format("%zu backlight devices still registered", n));
	if (size_t n = detail::dsi_leftovers())
		problems.push_back(detail::format("%zu DSI devices still registered by a driver or attached", n));
	if (size_t n = hostsim::hpd_bridges().size())
		problems.push_back(detail::format("%zu DisplayPort hot-plug bridges not released", n));
	if (size_t n = detail::i2c_adapter_refs())
		problems.push_back(detail::format("%zu I2C adapter references not put", n));
	for (const auto &s : detail::spi_leftovers())
		problems.push_back(s);
	if (size_t n = detail::firmware_held())
		problems.push_back(detail::format("%zu firmware files not released", n));
	if (size_t n = detail::input_leftovers())
		problems.push_back(detail::format("%zu input devices not unregistered or freed", n));
	for (const auto &w : warnings())
		problems.push_back("unexpected WARN at " + w.where + ": " + w.text);
	return problems;
}

unsigned int sweep_allocations(const std::function<void()> &setup,
			       const std::function<void()> &act,
			       const std::function<void()> &check)
{
	// Far above what any probe allocates: a sweep this long is a loop.
	const unsigned int limit = 10000;

	for (unsigned int nth = 1; nth <= limit; nth++) {
		SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
		setup();
		if (::testing::Test::HasFatalFailure())
			return nth - 1;
		fail_allocation(nth);
		act();
		bool struck = fail_allocation(0) == 0;
		if (!struck || ::testing::Test::HasFatalFailure())
			return nth - 1;
		check();
		if (::testing::Test::HasFatalFailure())
			return nth;
	}
	ADD_FAILURE() << "allocation failures still strike after " << limit << " attempts";
	return limit;
}

void KernelTest::SetUp()
{
	reset();
}

void KernelTest::TearDown()
{
	for (const auto &p : check_clean())
		ADD_FAILURE() << p;
	if (HasFailure()) {
		std::string text;
		for (const auto &l : log())
			text += "  " + l.str() + (l.text.empty() || l.text.back() != '\n' ? "\n" : "");
		std::printf("kernel log:\n%s", text.c_str());
	}
	reset();
}

}  // namespace hostsim

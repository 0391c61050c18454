// SPDX-License-Identifier: GPL-2.0-only
// Starting the simulated kernel afresh, and the checks a test ends with.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostsim/hostsim.hpp"
#include "hostsim/test.hpp"
#include "internal.hpp"

namespace hostsim::detail {

static std::vector<Subsystem> &registry()
{
	static std::vector<Subsystem> r;
	return r;
}

Registration::Registration(const Subsystem &s)
{
	std::vector<Subsystem> &r = registry();
	auto before = [](const Subsystem &a, const Subsystem &b) {
		return a.phase != b.phase ? a.phase < b.phase : std::strcmp(a.name, b.name) < 0;
	};
	for (const Subsystem &o : r)
		if (!std::strcmp(o.name, s.name)) {
			std::fprintf(stderr, "hostsim: subsystem %s registered twice\n", s.name);
			std::abort();
		}
	r.insert(std::upper_bound(r.begin(), r.end(), s, before), s);
}

const std::vector<Subsystem> &subsystems()
{
	return registry();
}

}  // namespace hostsim::detail

using namespace hostsim::detail;

namespace {

// A KernelTest is running: a reset within it reports what it replaces.
bool test_running;
// The test's failures when a kernel log was last printed.
int failures_logged;

int failures()
{
	const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
	if (!info)
		return 0;
	const ::testing::TestResult *r = info->result();
	int n = 0;
	for (int i = 0; i < r->total_part_count(); i++)
		n += r->GetTestPartResult(i).failed() ? 1 : 0;
	return n;
}

void print_log()
{
	std::string text;
	for (const auto &l : hostsim::log())
		text += "  " + l.str() + (l.text.empty() || l.text.back() != '\n' ? "\n" : "");
	std::printf("kernel log:\n%s", text.c_str());
}

// Fails the test on what the kernel has left; a kernel whose time saw
// failures prints its log before it is gone.
void report_leftovers()
{
	for (const auto &p : hostsim::check_clean())
		ADD_FAILURE() << p;
	int n = failures();
	if (n > failures_logged) {
		print_log();
		failures_logged = n;
	}
}

void start_afresh()
{
	unload_all_modules();
	for (const Subsystem &s : subsystems())
		s.reset();
}

}  // namespace

namespace hostsim {

void reset()
{
	if (test_running)
		report_leftovers();
	start_afresh();
}

void reset_discarding()
{
	start_afresh();
}

std::vector<std::string> check_clean()
{
	std::vector<std::string> problems;
	unload_all_modules();
	run();
	for (const Subsystem &s : subsystems())
		if (s.leftovers)
			s.leftovers(problems);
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
	start_afresh();
	test_running = true;
	failures_logged = 0;
}

void KernelTest::TearDown()
{
	report_leftovers();
	test_running = false;
	start_afresh();
}

}  // namespace hostsim

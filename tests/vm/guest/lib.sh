# Helpers of the guest check scripts: each check prints one line.
RESULTS=/tmp/results

pass() { echo "ok   $1"; echo pass >>$RESULTS; }
fail() { echo "FAIL $1"; echo fail >>$RESULTS; }
skip() { echo "skip $1"; }
info() { echo "info $1"; }

# check NAME CMD...: passes when CMD succeeds.
check() {
	_name=$1
	shift
	if "$@"; then pass "$_name"; else fail "$_name"; fi
}

summary() {
	_p=$(grep -c pass $RESULTS 2>/dev/null)
	_f=$(grep -c fail $RESULTS 2>/dev/null)
	echo "vm: ${_p:-0} passed, ${_f:-0} failed"
}

# Block device of the virtio disk with this serial.
disk() {
	for _b in /sys/block/vd*; do
		[ "$(cat "$_b/serial" 2>/dev/null)" = "$1" ] && echo "/dev/${_b##*/}" && return 0
	done
	return 1
}

# wait_for TENTHS CMD...: retry CMD every 0.1 s until it succeeds.
wait_for() {
	_n=$1
	shift
	while ! "$@"; do
		_n=$((_n - 1))
		[ $_n -gt 0 ] || return 1
		sleep 0.1
	done
}

# opened PID FILE: process PID holds FILE open (a watcher is ready).
opened() {
	for _f in /proc/$1/fd/*; do
		[ "$(readlink "$_f")" = "$2" ] && return 0
	done
	return 1
}

# A process that still runs (zombies count as gone).
alive() {
	[ -r "/proc/$1/stat" ] || return 1
	_st=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)
	[ -n "$_st" ] && [ "$_st" != Z ]
}

# Milliseconds since boot.
now_ms() {
	_u=$(cut -d' ' -f1 /proc/uptime)
	_c=${_u#*.}
	echo $((${_u%.*} * 1000 + ${_c#0} * 10))
}

# hex DEV OFFSET COUNT: bytes of a device as one string of hex pairs.
hex() {
	dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | od -An -v -tx1 | tr -d ' \n'
}

# Lines of the kernel log (or of the part of it after line FROM) that show
# a crash, a kernel warning or a report of the debug kernel's checkers;
# not kmemleak's own notes at boot and when an injected failure hits its
# bookkeeping.
kernel_trouble() {
	dmesg | tail -n +$((${1:-0} + 1)) | trouble_lines
}
# trouble_lines [EXPECTED]: the lines of standard input that kernel_trouble
# counts, each as it comes; not those matching the extended regex EXPECTED.
trouble_lines() {
	awk -v expected="${1:-}" '/Oops|WARNING:|BUG:|UBSAN:|KASAN|ODEBUG|DEBUG_LOCKS_WARN|general protection|Call Trace|Kernel panic|unbalanced|leak|lockdep|possible circular|inconsistent lock/ &&
		!/kmemleak: (Kernel memory leak detector initialized|Cannot allocate a scan area)|RCU lockdep checking is enabled|kmemleak: [0-9]+ new suspected memory leaks/ &&
		(expected == "" || $0 !~ expected) { print; fflush() }'
}
# The one report of 7.2's own that a check expects and judges itself
# (30-tapwatchd.sh: a line request released after its chip went away).
EXPECTED_TROUBLE=' at free_irq[+]'

# settle_probes: return once every probe under way and every deferred probe
# queued has run. Making a gpio-sim chip live through configfs waits for
# them (the driver core's wait_for_device_probe()); it goes again at once.
settle_probes() {
	_c=/sys/kernel/config/gpio-sim/settle
	[ -d $_c ] || { mkdir $_c $_c/bank0 && echo 1 >$_c/bank0/num_lines; } || return 1
	echo 1 >$_c/live && echo 0 >$_c/live
}

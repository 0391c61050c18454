# Helpers of the checks that drive a module against the emulators: loading
# modules with their dependencies, and the emulators' debugfs files.
I2CEMU=/sys/kernel/debug/i2c-emu
IRQEMU=/sys/kernel/debug/irq-emu
TYPECEMU=/sys/kernel/debug/typec-emu

loaded() { [ -d "/sys/module/$(echo "$1" | tr - _)" ]; }

# load NAME [PARAM...]: insmod a deliverable (/kmod) or an emulator
# (/lib/modules) after the kernel modules it needs; nothing when loaded.
load() {
	_m=$1
	shift
	loaded "$_m" && return 0
	for _d in /kmod /lib/modules; do
		[ -f "$_d/$_m.ko" ] || continue
		for _dep in $(cat "$_d/$_m.deps"); do
			loaded "$(basename "$_dep" .ko)" || insmod "/lib/modules/$_dep" || return 1
		done
		insmod "$_d/$_m.ko" "$@"
		return
	done
	return 1
}

# regs FILE REG VALUE...: set registers of an emulated I2C chip.
regs() {
	_f=$1
	shift
	while [ $# -ge 2 ]; do
		echo "$1 $2" >"$_f" || return 1
		shift 2
	done
}

# raise LINE: fire a line of the emulated interrupt controller.
raise() { echo "$1" >$IRQEMU/irq-emu/raise; }

# log_clean NAME FROM: one check that the kernel log after line FROM shows
# no crash, warning, unbalanced call, leak or lock report.
log_clean() {
	_t=$(kernel_trouble "$2")
	if [ -z "$_t" ]; then
		pass "$1: kernel log clean"
	else
		fail "$1: $(echo "$_t" | head -n 1)"
		dmesg | tail -n +$(($2 + 1)) | tail -n 40
	fi
}

# The I2C client of a node on the emulated adapter, once it is there.
client_of() {
	for _d in /sys/bus/i2c/devices/*; do
		[ "$(cat "$_d/of_node/name" 2>/dev/null)" = "$1" ] &&
			[ "$(cat "$_d/of_node/../name" 2>/dev/null)" = i2c-emu ] &&
			basename "$_d" && return 0
	done
	return 1
}

# The emulated board's shared parts that need no emulator module: fixed
# supplies and clocks from the device tree, the gpio-sim chip.
regulators() {
	cat /sys/class/regulator/*/name 2>/dev/null | grep '^vm-' | sort | tr '\n' ' '
}
check "board: the fixed regulators are there" \
	[ "$(regulators)" = "vm-1v2 vm-1v8 vm-2v8 vm-3v3 " ]
clocks() { [ -d /sys/kernel/debug/clk/vm-19m2 ] && [ -d /sys/kernel/debug/clk/vm-24m ]; }
check "board: the fixed clocks are there" clocks
check "board: the gpio-sim chip \"vm-gpio\" is there" \
	sh -c 'ls -d /sys/bus/platform/devices/gpio-sim/gpiochip*/sim_gpio5 >/dev/null 2>&1'

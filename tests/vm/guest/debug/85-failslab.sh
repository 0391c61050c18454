# Every allocation a probe makes failing in turn (debug kernel only): each
# driver bound through its bind file with the 1st, 2nd, ... allocation of
# the writing task failing (bindsweep), until a bind passes them all. After
# each failed bind the driver is not bound and nothing it registered is
# left in sysfs; the bind past them all must bind. What the failures leak
# is for the kmemleak scan at the end.
PLAT=/sys/bus/platform/drivers
FS=/sys/kernel/debug/failslab
# Sleeping allocations too, and no stack dump per injected failure.
echo N >$FS/ignore-gfp-wait
echo 0 >$FS/verbose
# sweep NAME DRIVER DEVICE: bindsweep over one bind, and the kernel log
# clean meanwhile.
sweep() {
	_mark=$(dmesg | wc -l)
	if _out=$(bindsweep "$2" "$3"); then
		set -- "$1" $_out
		pass "failslab: $1: each of its $2 allocations failing in turn leaves nothing ($3 absorbed), then it binds"
	else
		fail "failslab: $1: $_out"
	fi
	log_clean "failslab: $1" "$_mark"
}

if [ -f /kmod/gaugewatch.ko ]; then
	load irqemu && load i2cemu && load gaugewatch || fail "failslab: gaugewatch loads"
	check "failslab: gaugewatch binds" \
		wait_for 100 test -d /sys/class/power_supply/gaugewatch -a -d /sys/class/power_supply/sm5705-charger
	for node in fuel-gauge charger; do
		sweep "gaugewatch $node" /sys/bus/i2c/drivers/gaugewatch "$(client_of $node)"
	done
	rmmod gaugewatch
	rmmod i2cemu
fi

if [ -f /kmod/portmux.ko ]; then
	load typecemu && load portmux || fail "failslab: portmux loads"
	check "failslab: portmux binds" wait_for 100 test -e /sys/bus/platform/devices/usb-c-dp/mode
	sweep portmux $PLAT/portmux usb-c-dp
	rmmod portmux
	rmmod typecemu
fi

if [ -f /kmod/twinlink.ko ]; then
	load twinlink && load dsiemu || fail "failslab: twinlink loads"
	# the pipeline too, which comes and goes with the panel
	check "failslab: twinlink binds, and the display pipeline" wait_for 100 \
		test -e /sys/bus/mipi-dsi/drivers/twinlink/dsi-emu-0.0 -a -e $PLAT/dsi-display/dsi-display
	sweep twinlink /sys/bus/mipi-dsi/drivers/twinlink dsi-emu-0.0
	rmmod twinlink
	rmmod dsiemu
fi

if [ -f /kmod/coverkeys.ko ]; then
	FW=/lib/firmware/samsung/vorlan/pogo_fpga.fw
	mkdir -p "${FW%/*}"
	{
		printf '\176\252\231\176'
		dd if=/dev/urandom bs=1024 count=4 2>/dev/null | tr '\001' '\002'
		printf '\001\006'
	} >$FW
	load irqemu && load i2cemu && load spiemu && load coverkeys || fail "failslab: coverkeys loads"
	KBDDRV=/sys/bus/i2c/drivers/vorlan-pogo-kbd
	check "failslab: coverkeys binds the keyboard" wait_for 100 sh -c "ls $KBDDRV | grep -q -- '-003a\$'"
	KBD=$(client_of keyboard)
	FPGA=$(basename "$(readlink -f /sys/bus/spi/devices/spi*.0)")
	# The bridge first, the keyboard unbound with it; then the keyboard.
	sweep "coverkeys bridge" /sys/bus/spi/drivers/vorlan-pogo-fpga "$FPGA"
	sweep "coverkeys keyboard" $KBDDRV "$KBD"
	rmmod coverkeys
	rmmod spiemu
	rmmod i2cemu
	rm -f $FW
fi

if [ -f /kmod/camsensor.ko ]; then
	load i2cemu && load csiemu && load camsensor || fail "failslab: camsensor loads"
	check "failslab: camsensor binds" \
		wait_for 100 sh -c "ls /sys/bus/i2c/drivers/camsensor | grep -q -- '-0010\$'"
	# The sensor's probe alone: with the receiver there, the bind would
	# complete the receiver's notifier in the same task, and 7.2's V4L2 core
	# goes on from a failed media interface to a NULL dereference
	# (__v4l2_device_register_subdev_nodes after __video_register_device).
	echo csi-receiver >$PLAT/csi-emu/unbind
	sweep camsensor /sys/bus/i2c/drivers/camsensor "$(client_of camera)"
	echo csi-receiver >$PLAT/csi-emu/bind
	check "failslab: camsensor: the receiver finds the sensor bound last" \
		wait_for 100 sh -c "grep -q '^camsensor ' /sys/kernel/debug/csi-emu/csi-receiver/sensor"
	rmmod csiemu
	rmmod camsensor
	rmmod i2cemu
fi
echo Y >$FS/ignore-gfp-wait

# Every allocation a probe makes failing in turn (debug kernel only): each
# driver bound through its bind file with the 1st, 2nd, ... injection point
# of the writing task failing (failnth), until a bind passes every point.
# After each failed bind the driver is not bound and nothing it registered
# is left in sysfs; the bind that passes them all must bind. The leaks the
# failures leave are for the kmemleak scan at the end.
PLAT=/sys/bus/platform/drivers
FS=/sys/kernel/debug/failslab
# Sleeping allocations too, and no stack dump per injected failure.
echo N >$FS/ignore-gfp-wait
echo 0 >$FS/verbose
# Far more points than any probe here passes: a sweep that reaches it is
# looping, not probing.
MAXN=2000

# Every device and class member in sysfs, and what waits for a deferred probe.
devices() {
	ls /sys/class/* /sys/bus/*/devices
	cat /sys/kernel/debug/devices_deferred
}

# sweep NAME DRIVER DEVICE: the injection sweep over one bind.
sweep() {
	_name=$1 _drv=$2 _dev=$3
	[ -e "$_drv/$_dev" ] && echo "$_dev" >"$_drv/unbind"
	devices >/tmp/before
	_n=1 _bad= _took=0
	while [ $_n -le $MAXN ]; do
		_mark=$(dmesg | wc -l)
		set -- $(failnth $_n "$_drv/bind" "$_dev")
		[ "$1" = missed ] && break
		if [ "$1" != fired ]; then
			_bad="failnth: $*"
			break
		fi
		if [ "$2" = 0 ]; then
			# The failure was absorbed: bound all the same.
			_took=$((_took + 1))
			if [ ! -e "$_drv/$_dev" ]; then
				_bad="point $_n: the bind took but the driver is not bound"
				break
			fi
			echo "$_dev" >"$_drv/unbind"
		elif [ -e "$_drv/$_dev" ]; then
			_bad="point $_n: the bind failed (errno $2) but the driver is bound"
			break
		fi
		devices >/tmp/after
		if ! cmp -s /tmp/before /tmp/after; then
			_bad="point $_n: left behind: $(diff /tmp/before /tmp/after | grep '^[-+][^-+]' | tr '\n' ' ')"
			break
		fi
		_t=$(kernel_trouble "$_mark")
		if [ -n "$_t" ]; then
			_bad="point $_n: $(echo "$_t" | head -n 1)"
			dmesg | tail -n +$((_mark + 1)) | tail -n 40
			break
		fi
		_n=$((_n + 1))
	done
	[ $_n -le $MAXN ] || _bad="no bind passed $MAXN points"
	if [ -n "$_bad" ]; then
		fail "failslab: $_name: $_bad"
	else
		pass "failslab: $_name: each of its $((_n - 1)) allocations failing leaves nothing ($_took absorbed)"
		check "failslab: $_name: the bind past them all binds" [ "$2" = 0 -a -e "$_drv/$_dev" ]
	fi
}
client_of() {
	for _d in /sys/bus/i2c/devices/*; do
		[ "$(cat "$_d/of_node/name" 2>/dev/null)" = "$1" ] &&
			[ "$(cat "$_d/of_node/../name" 2>/dev/null)" = i2c-emu ] &&
			basename "$_d" && return 0
	done
	return 1
}
from=$(dmesg | wc -l)

if [ -f /kmod/gaugewatch.ko ]; then
	load irqemu && load i2cemu && load gaugewatch || fail "failslab: gaugewatch loads"
	wait_for 100 test -d /sys/class/power_supply/sm5705-charger
	for node in fuel-gauge charger; do
		sweep "gaugewatch $node" /sys/bus/i2c/drivers/gaugewatch "$(client_of $node)"
	done
	rmmod gaugewatch
	rmmod i2cemu
fi

if [ -f /kmod/portmux.ko ]; then
	load typecemu && load portmux || fail "failslab: portmux loads"
	wait_for 100 test -e /sys/bus/platform/devices/usb-c-dp/mode
	sweep portmux $PLAT/portmux usb-c-dp
	rmmod portmux
	rmmod typecemu
fi

if [ -f /kmod/twinlink.ko ]; then
	load twinlink && load dsiemu || fail "failslab: twinlink loads"
	wait_for 100 test -e /sys/bus/mipi-dsi/drivers/twinlink/dsi-emu-0.0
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
	wait_for 100 sh -c "ls $KBDDRV | grep -q -- '-003a\$'"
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
	wait_for 100 sh -c "ls /sys/bus/i2c/drivers/camsensor | grep -q -- '-0010\$'"
	sweep camsensor /sys/bus/i2c/drivers/camsensor "$(client_of camera)"
	rmmod csiemu
	rmmod camsensor
	rmmod i2cemu
fi
echo Y >$FS/ignore-gfp-wait
log_clean failslab "$from"

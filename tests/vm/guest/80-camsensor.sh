# camsensor bound from its DT node on the emulated I2C adapter (register
# model emu/i2cemu/camsensor.c), found by the emulated CSI-2 receiver
# (emu/csiemu) through async registration.
if [ ! -f /kmod/camsensor.ko ]; then
	skip "camsensor: not loadable here, its checks are skipped"
	exit 0
fi
from=$(dmesg | wc -l)
BUS=$I2CEMU/i2c-emu
CSI=/sys/kernel/debug/csi-emu/csi-receiver
load i2cemu && load csiemu || fail "camsensor: the emulators load"
load camsensor || fail "camsensor: insmod"

bound() { [ -n "$(cat $CSI/sensor 2>/dev/null)" ]; }
check "camsensor: the receiver binds the sensor" wait_for 100 bound
bus() { grep '^10 ' $BUS/log | tr '\n' ';'; }
check "camsensor: probe read the chip id and the gain limits ($(bus))" \
	[ "$(bus)" = "10 w 00 00;10 r 48 ab;10 w 00 84;10 r 00 40;10 w 00 86;10 r 04 00;" ]
rmmod csiemu
rmmod camsensor
rmmod i2cemu
log_clean camsensor "$from"

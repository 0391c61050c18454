# gaugewatch bound from its device-tree nodes on the emulated I2C adapter:
# the SM5705 register models (emu/i2cemu/sm5705.c) behind both supplies,
# the charger's interrupt from the emulated interrupt controller.
if [ ! -f /kmod/gaugewatch.ko ]; then
	skip "gaugewatch: not loadable here, its checks are skipped"
	exit 0
fi
from=$(dmesg | wc -l)
PS=/sys/class/power_supply
BUS=$I2CEMU/i2c-emu
FG=$BUS/fuel-gauge@71/regs
CHG=$BUS/charger@49/regs
load irqemu && load i2cemu || fail "gaugewatch: the emulators load"
load gaugewatch || fail "gaugewatch: insmod"

bound() { [ -d $PS/gaugewatch ] && [ -d $PS/sm5705-charger ]; }
check "gaugewatch: both supplies bind from their DT nodes" wait_for 100 bound
of_node() { [ "$(cat "$PS/$1/device/of_node/name")" = "$2" ]; }
nodes_right() { of_node gaugewatch fuel-gauge && of_node sm5705-charger charger; }
check "gaugewatch: the battery is the fuel-gauge node's, the charger the charger's" nodes_right

# Register values (state of charge, voltage, current, temperature words
# of the gauge, the charger's status byte) and the text one sysfs file
# of the battery must then show.
while read -r soc volt cur temp vbus file want; do
	regs $FG 0x05 "$soc" 0x07 "$volt" 0x08 "$cur" 0x09 "$temp"
	regs $CHG 0x08 "$vbus"
	got=$(cat $PS/gaugewatch/"$file" 2>&1)
	check "gaugewatch: $file is '$want' for soc $soc volt $volt cur $cur temp $temp status $vbus (got '$got')" \
		[ "$got" = "$want" ]
done <<'T'
0x3200 0x1e66 0x0a00 0x19f0 0x01 capacity 50
0x6500 0x1e66 0x0a00 0x19f0 0x01 capacity 100
0x0000 0x1e66 0x0a00 0x19f0 0x01 capacity 0
0x3200 0x1e66 0x0a00 0x19f0 0x01 voltage_now 3799000
0x3200 0x2000 0x0a00 0x19f0 0x01 voltage_now 4000000
0x3200 0x1e66 0x0a00 0x19f0 0x01 current_now 1250000
0x3200 0x1e66 0x8a00 0x19f0 0x01 current_now -1250000
0x3200 0x1e66 0x0a00 0x19f0 0x01 temp 259
0x3200 0x1e66 0x0a00 0x99f0 0x01 temp -259
0x3200 0x1e66 0x0a00 0x19f0 0x01 charge_full_design 7040000
0x3200 0x1e66 0x0a00 0x19f0 0x01 charge_full 7040000
0x3200 0x1e66 0x0a00 0x19f0 0x01 charge_now 3520000
0x6500 0x1e66 0x0a00 0x19f0 0x01 charge_now 7040000
0x3200 0x1e66 0x0a00 0x19f0 0x01 energy_full_design 27104000
0x3200 0x1e66 0x0a00 0x19f0 0x01 energy_now 13552000
0x3200 0x1e66 0x0a00 0x19f0 0x01 power_now 4748750
0x3200 0x1e66 0x8a00 0x19f0 0x01 power_now 4748750
0x3200 0x1e66 0x0a00 0x19f0 0x01 present 1
0x3200 0x1e66 0x0a00 0x19f0 0x01 technology Li-ion
0x3200 0x1e66 0x0a00 0x19f0 0x00 status Discharging
0x3200 0x1e66 0x0a00 0x19f0 0x01 status Charging
0x3200 0x1e66 0x8a00 0x19f0 0x01 status Discharging
0x3200 0x1e66 0x0030 0x19f0 0x01 status Full
0x3200 0x1e66 0x0040 0x19f0 0x01 status Charging
0x6300 0x1e66 0x0a00 0x19f0 0x01 status Charging
0x6400 0x1e66 0x0a00 0x19f0 0x01 status Full
0x6500 0x1e66 0x0a00 0x19f0 0x01 status Full
0x6500 0x1e66 0x8a00 0x19f0 0x00 status Discharging
T
regs $CHG 0x08 0x01
check "gaugewatch: the charger is online with VBUS" [ "$(cat $PS/sm5705-charger/online)" = 1 ]
regs $CHG 0x08 0xfe
check "gaugewatch: the charger is offline without the VBUS bit" [ "$(cat $PS/sm5705-charger/online)" = 0 ]
echo -5 >$BUS/charger@49/fail
check "gaugewatch: a failed charger read fails the online read" sh -c "! cat $PS/sm5705-charger/online"
echo 0 >$BUS/charger@49/fail
echo -5 >$BUS/fuel-gauge@71/fail
check "gaugewatch: a failed gauge read fails the capacity read" sh -c "! cat $PS/gaugewatch/capacity"
echo 0 >$BUS/fuel-gauge@71/fail

# The probe masked all but the first group's two lowest sources.
check "gaugewatch: the charger's interrupt masks" \
	[ "$(grep -E '^0x0[4-7] ' $CHG | tr '\n' ' ')" = "0x04 0xfc 0x05 0xff 0x06 0xff 0x07 0xff " ]

# VBUS goes away and the charger latches the event: the interrupt brings a
# change notification and the new online state.
uevents power_supply >/tmp/ue &
UE=$!
# its uevent socket bound (netlink protocol 15, the process's port id)
listening() { awk -v p=$UE '$2 == 15 && $3 == p && $4 != "00000000" { f = 1 } END { exit !f }' /proc/net/netlink; }
wait_for 30 listening || fail "gaugewatch: uevents listens"
echo >$BUS/log
regs $CHG 0x08 0x00 0x00 0x01
raise 0
changed() { grep -q 'POWER_SUPPLY_NAME=sm5705-charger' /tmp/ue; }
check "gaugewatch: the charger's interrupt sends a change notification" wait_for 100 changed
check "gaugewatch: the notification says offline" \
	grep -q '^change@.* POWER_SUPPLY_NAME=sm5705-charger .*POWER_SUPPLY_ONLINE=0' /tmp/ue
check "gaugewatch: online reads 0 after the interrupt" [ "$(cat $PS/sm5705-charger/online)" = 0 ]
check "gaugewatch: the interrupt read all four event groups" \
	sh -c "grep -q '^49 w 00\$' $BUS/log && grep -q '^49 w 03\$' $BUS/log"
check "gaugewatch: reading the events cleared them" [ -z "$(grep -E '^0x0[0-3] ' $CHG)" ]
kill $UE
WAKE=$(readlink -f $PS/sm5705-charger/device)/power/wakeup
check "gaugewatch: the charger can wake the system" [ "$(cat "$WAKE")" = enabled ]

# Unbind and bind again through sysfs.
DRV=/sys/bus/i2c/drivers/gaugewatch
client() { basename "$(readlink -f "$PS/$1/device")"; }
FGDEV=$(client gaugewatch)
CHGDEV=$(client sm5705-charger)
echo "$FGDEV" >$DRV/unbind
check "gaugewatch: unbinding the gauge removes its supply" [ ! -e $PS/gaugewatch ]
echo "$FGDEV" >$DRV/bind
check "gaugewatch: binding it again brings it back" wait_for 100 test -e $PS/gaugewatch/capacity
echo "$CHGDEV" >$DRV/unbind
check "gaugewatch: unbinding the charger removes its supply" [ ! -e $PS/sm5705-charger ]
check "gaugewatch: and its wakeup with it" [ "$(cat "$WAKE" 2>/dev/null)" != enabled ]
echo "$CHGDEV" >$DRV/bind
check "gaugewatch: binding the charger again brings it back" wait_for 100 test -e $PS/sm5705-charger/online
regs $CHG 0x08 0x01 0x00 0x01
raise 0
wait_for 100 sh -c "[ \"\$(cat $PS/sm5705-charger/online)\" = 1 ]"
check "gaugewatch: the interrupt works again after binding" [ "$(cat $PS/sm5705-charger/online)" = 1 ]

# chg_int_line: a charger without an interrupt in the DT (on the spare
# bus) takes its line from the parameter, the gpio-sim chip's label, which
# also names the emulated pin controller that owns the line.
echo -charger@49 >$BUS/instantiate
rmmod gaugewatch
echo charger@49 >$I2CEMU/i2c-emu-spare/instantiate
load pinctrlemu || fail "gaugewatch: the pin controller emulator loads"
PINLOG=/sys/kernel/debug/pinctrl-emu/vm-gpio/log
PULL=$(ls /sys/bus/platform/devices/gpio-sim/gpiochip*/sim_gpio5/pull)
said() { dmesg | tail -n +$((mark + 1)) | grep -q "$1"; }
# with_line PULL: load with the line pulled so; mark is the log line before.
with_line() {
	echo "$1" >"$PULL"
	echo >$PINLOG
	mark=$(dmesg | wc -l)
	load gaugewatch chg_int_line=vm-gpio:5 || fail "gaugewatch: insmod with chg_int_line"
	wait_for 100 test -e $PS/sm5705-charger/online
}
check "gaugewatch: with chg_int_line the charger binds" with_line pull-down
check "gaugewatch: chg_int_line takes the pull off the pin" [ "$(cat $PINLOG)" = "gpio5 param 1 arg 0" ]
check "gaugewatch: a line that stays low is refused" said "vm-gpio:5 stays low"
check "gaugewatch: and the charger goes on without its interrupt" said "no VBUS interrupt: -EIO"
check "gaugewatch: the charger on chg_int_line reads online" [ "$(cat $PS/sm5705-charger/online)" = 1 ]
rmmod gaugewatch
# gpio-sim serves edges only, the driver asks for a low level: the request
# fails here, where the tablet's pin controller takes it.
check "gaugewatch: with the line released the charger binds" with_line pull-up
info "gaugewatch: chg_int_line on gpio-sim: $(dmesg | tail -n +$((mark + 1)) | grep -o 'no VBUS interrupt.*')"
rmmod gaugewatch
rmmod pinctrlemu
echo -charger@49 >$I2CEMU/i2c-emu-spare/instantiate

check "gaugewatch: rmmod" [ ! -d /sys/module/gaugewatch ]
rmmod i2cemu
log_clean gaugewatch "$from"

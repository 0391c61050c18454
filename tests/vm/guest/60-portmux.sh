# portmux bound from its "samsung,portmux" node, with the connector's graph
# leading to the emulated mode switch, retimer and orientation switch
# (emu/typecemu), which record every state handed to them.
if [ ! -f /kmod/portmux.ko ]; then
	skip "portmux: not loadable here, its checks are skipped"
	exit 0
fi
from=$(dmesg | wc -l)
DEV=/sys/bus/platform/devices/usb-c-dp
DRV=/sys/bus/platform/drivers/portmux
MUX=$TYPECEMU/typec-mux
RET=$TYPECEMU/typec-retimer
ORI=$TYPECEMU/typec-orientation
load portmux || fail "portmux: insmod"

deferred() { grep -q '^usb-c-dp' /sys/kernel/debug/devices_deferred; }
check "portmux: waits for its providers before they are there" deferred
check "portmux: no sysfs files while waiting" [ ! -e $DEV/mode ]
load typecemu || fail "portmux: the Type-C emulator loads"
check "portmux: binds once the providers are there" wait_for 100 test -e $DEV/mode
check "portmux: the hot-plug bridge is bound" \
	sh -c 'ls -d /sys/bus/auxiliary/devices/aux_hpd_bridge.*/driver >/dev/null 2>&1'
check "portmux: the files after binding" \
	[ "$(cat $DEV/mode) $(cat $DEV/orientation) $(cat $DEV/hpd)" = "safe none 0" ]
check "portmux: binding switched nothing" [ -z "$(cat $MUX/log $RET/log $ORI/log)" ]

clear_logs() { for _p in $MUX $RET $ORI; do echo >$_p/log; done; }
# put FILE WORD: write to a sysfs file, leaving the status in rc and the
# shell's complaint in /tmp/err.
put() {
	echo "$2" 2>/tmp/err >"$DEV/$1"
	rc=$?
}
refused_with() { [ $rc != 0 ] && grep -q "$1" /tmp/err; }
logs() { echo "$(cat $MUX/log | tr '\n' ';')|$(cat $RET/log | tr '\n' ';')|$(cat $ORI/log | tr '\n' ';')"; }

# Each write in order, and what the mode switch, the retimer and the
# orientation switch must have recorded for it: "mux|retimer|orientation".
DP=alt\ ff01:1
while IFS=' ' read -r file word ok want; do
	clear_logs
	put "$file" "$word"
	got=$(logs)
	want=$(echo "$want" | tr _ ' ' | sed "s/DP/$DP/g")
	check "portmux: $file $word: $ok, recorded '$want' (got rc $rc, '$got')" \
		[ "$([ $rc = 0 ] && echo ok || echo refused)" = "$ok" -a "$got" = "$want" ]
done <<'T'
mode usb ok mode_1;|mode_1;|
mode safe ok mode_0;|mode_0;|
hpd 1 refused ||
mode dp-c ok mode_4_DP_status_0x8_conf_0x400;|mode_4_DP_status_0x8_conf_0x400;|
hpd 1 ok mode_4_DP_status_0x88_conf_0x400;|mode_4_DP_status_0x88_conf_0x400;|
mode dp-d ok mode_5_DP_status_0x88_conf_0x800;|mode_5_DP_status_0x88_conf_0x800;|
hpd irq ok mode_5_DP_status_0x188_conf_0x800;|mode_5_DP_status_0x188_conf_0x800;|
hpd yes ok mode_5_DP_status_0x88_conf_0x800;|mode_5_DP_status_0x88_conf_0x800;|
mode dp-e ok mode_6_DP_status_0x88_conf_0x1000;|mode_6_DP_status_0x88_conf_0x1000;|
hpd 0 ok mode_6_DP_status_0x8_conf_0x1000;|mode_6_DP_status_0x8_conf_0x1000;|
mode usb ok mode_1;|mode_1;|
hpd 0 ok ||
orientation normal ok ||orientation_1;
orientation reverse ok ||orientation_2;
orientation none ok ||orientation_0;
mode dp-x refused ||
orientation upside refused ||
hpd maybe refused ||
T
check "portmux: the files read back the last accepted writes" \
	[ "$(cat $DEV/mode) $(cat $DEV/orientation) $(cat $DEV/hpd)" = "usb none 0" ]

# A provider failing on demand: its error reaches the writer; the retimer
# still gets the state when the mode switch fails.
echo -5 >$MUX/fail
clear_logs
put mode dp-c
check "portmux: a failing mode switch fails the mode write with its error" refused_with 'Input/output error'
check "portmux: the retimer still gets the state" \
	[ "$(logs)" = "mode 4 $DP status 0x8 conf 0x400 -> -5;|mode 4 $DP status 0x8 conf 0x400;|" ]
echo 0 >$MUX/fail
echo -110 >$RET/fail
put hpd 1
check "portmux: a failing retimer fails the hpd write with its error" refused_with 'timed out'
echo 0 >$RET/fail
echo -19 >$ORI/fail
put orientation reverse
check "portmux: a failing orientation switch fails the write with its error" refused_with 'No such device'
check "portmux: and the orientation stays" [ "$(cat $DEV/orientation)" = none ]
echo 0 >$ORI/fail

# Unbinding releases every provider; binding takes them again. refs is a
# provider device's reference count, refcnt the emulator module's.
refs() { echo "$(cat $MUX/refs) $(cat $RET/refs) $(cat $ORI/refs) $(cat /sys/module/typecemu/refcnt)"; }
held=$(refs)
echo usb-c-dp >$DRV/unbind
released=$(refs)
one_each() {
	set -- $held $released
	[ $1 = $(($5 + 1)) ] && [ $2 = $(($6 + 1)) ] && [ $3 = $(($7 + 1)) ] && [ $4 = 3 ] && [ $8 = 0 ]
}
check "portmux: unbinding releases every provider (bound: $held, unbound: $released)" one_each
check "portmux: its files go with it" [ ! -e $DEV/mode ]
echo usb-c-dp >$DRV/bind
check "portmux: binding again takes them again ($(refs))" [ "$(refs)" = "$held" ]
check "portmux: and starts from safe" [ "$(cat $DEV/mode)" = safe ]

rmmod portmux
check "portmux: rmmod releases every provider ($(refs))" [ "$(refs)" = "$released" ]
rmmod typecemu
log_clean portmux "$from"

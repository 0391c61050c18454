# twinlink, the dual-DSI panel: its node on the first emulated DSI host and
# port 1 of its graph to the second (emu/dsiemu), driven by the emulator's
# display pipeline as the DRM core drives a panel. Both hosts record every
# message; the supply's enable, reset and tcon-rdy are gpio-sim lines.
if [ ! -f /kmod/twinlink.ko ]; then
	skip "twinlink: not loadable here, its checks are skipped"
	exit 0
fi
from=$(dmesg | wc -l)
EMU=/sys/kernel/debug/dsi-emu
H0=$EMU/dsi-emu-0
H1=$EMU/dsi-emu-1
DISP=$EMU/dsi-display
DEV=dsi-emu-0.0
DRV=/sys/bus/mipi-dsi/drivers/twinlink
BL=/sys/class/backlight/$DEV
DCS=$DISP/panel/dcs
SIM=$(ls -d /sys/bus/platform/devices/gpio-sim/gpiochip* | head -n 1)
SUPPLY=24
RESET=25
TCON=26

line() { cat $SIM/sim_gpio$1/value; }
# The messages a host recorded, one per line without their times; a gamma
# command (0x83, 34 bytes) cut after its first four row bytes.
msgs() {
	sed -nE 's/^[0-9]+\.[0-9]{6} ([0-9a-f]{2} [0-9a-f]{4}( .*)?)$/\1/p' "$1/log" |
		sed -E 's/^(39 0000 83( [0-9a-f]{2}){4})( [0-9a-f]{2}){29}$/\1 .../'
}
joined() { msgs "$1" | tr '\n' ';'; }
clear_logs() { echo >$H0/log; echo >$H1/log; echo >$DISP/log; }
# Time of the first line of a log matching a pattern (seconds).
log_time() { grep -E "$2" "$1/log" | head -n 1 | cut -d' ' -f1; }
# Time of the last kernel log line matching a pattern.
dmesg_time() { dmesg | grep -E "$1" | tail -n 1 | sed -E 's/^\[ *([0-9.]+)\].*/\1/'; }
# between A B LOW HIGH: B - A (seconds) is within [LOW, HIGH].
between() {
	[ -n "$1" ] && [ -n "$2" ] &&
		awk -v a="$1" -v b="$2" -v l="$3" -v h="$4" 'BEGIN { d = b - a; exit !(d >= l && d <= h) }'
}
control() { echo "$1" >$DISP/control; }
panel_bound() { test -e $DRV/$DEV; }
# The display pipeline is bound (it goes and comes back with the panel).
pipeline() { test -e $DISP/control; }

# The brightness commands of one level: AID row and the gamma row's start.
level_cmds() {
	echo "39 0000 90 $1;15 0000 b0 bc;39 0000 b2 00;39 0000 83 $2 ...;15 0000 b0 35;39 0000 b2 01;"
}
INIT="15 0000 b0 7f;39 0000 b2 15;15 0000 b0 bc;39 0000 b2 04;39 0000 83 80 80 80 80 ...;\
39 0000 90 00 00 0e;15 0000 b0 67;39 0000 b2 0f;15 0000 b0 4d;39 0000 b2 04;15 0000 b0 49;\
39 0000 b2 99;15 0000 b0 36;39 0000 b2 10;15 0000 b0 35;39 0000 b2 01;"
LEVEL180=$(level_cmds "00 00 28" "86 87 87 86")
# After a power-down the backlight is blank while the init goes out: the
# level after the init is min_level's, the backlight's own follows.
LEVEL55=$(level_cmds "00 00 ad" "9f a4 a0 8d")
ON="05 0000 29;37 0000 01 00;06 0000 0a < 9c;"

echo pull-up >$SIM/sim_gpio$TCON/pull
# The panel's driver first: its device comes with the hosts.
load twinlink || fail "twinlink: insmod"
load dsiemu || fail "twinlink: the DSI emulator loads"
check "twinlink: binds to the panel on the first host" wait_for 100 panel_bound
check "twinlink: the display pipeline binds" wait_for 100 pipeline
check "twinlink: drm and drm_kms_helper loaded, the backlight class there" \
	test -d /sys/module/drm -a -d /sys/module/drm_kms_helper -a -d /sys/class/backlight
check "twinlink: registers its second device on the second host" \
	test -e /sys/bus/mipi-dsi/devices/dsi-emu-1.0
check "twinlink: attaches both links with 4 lanes, RGB888, command mode" \
	sh -c "grep -q ' attach $DEV lanes 4 format 0 mode 0x0$' $H0/log &&
		grep -q ' attach dsi-emu-1.0 lanes 4 format 0 mode 0x0$' $H1/log"
check "twinlink: probe sends nothing" [ -z "$(msgs $H0)$(msgs $H1)" ]
check "twinlink: probe holds the panel in reset with its supply off" \
	[ "$(line $SUPPLY)$(line $RESET)" = 01 ]
check "twinlink: the backlight at 160 of 255" \
	[ "$(cat $BL/brightness) $(cat $BL/max_brightness) $(cat $BL/type)" = "160 255 raw" ]

check "twinlink: the pipeline finds the panel" control attach
check "twinlink: the debugfs file dcs is there" test -e $DCS

# Power-up as the DRM core runs it, for both orders of host start and
# panel prepare: clock_after_reset Y prepares the panel before the hosts
# start and sends the init from enable; N starts the hosts first and sends
# the init from prepare.
power_up() {
	clear_logs
	control on
	# display on comes from the work, 100 ms after enable
	wait_for 50 sh -c "grep -q ' 06 0000 0a' $H0/log"
}
power_up
want="$INIT$LEVEL180$LEVEL180$ON"
got=$(joined $H0)
check "twinlink: power-up sends the 16 init packets, the level twice, display on and the power-mode read on link 0 (got '$got')" \
	[ "$got" = "$want" ]
check "twinlink: nothing on link 1" [ -z "$(msgs $H1)" ]
check "twinlink: no message before the host started" \
	[ "$(sed -n '1p' $H0/log | cut -d' ' -f2)" = start ]
check "twinlink: the panel is enabled" grep -q ' enabled 1$' $DISP/log
check "twinlink: supply on, reset released" [ "$(line $SUPPLY)$(line $RESET)" = 10 ]
reset_at=$(dmesg_time 'twinlink .*reset done, TCON ready=1')
enabled_at=$(log_time $DISP ' enable$')
on_at=$(log_time $H0 ' 05 0000 29$')
read_at=$(log_time $H0 ' 06 0000 0a ')
check "twinlink: display on 320 ms or more after the reset ($reset_at -> $on_at)" \
	between "$reset_at" "$on_at" 0.320 3
check "twinlink: display on 100 ms or more after enable ($enabled_at -> $on_at)" \
	between "$enabled_at" "$on_at" 0.100 3
check "twinlink: power mode read 40 ms or more after display on ($on_at -> $read_at)" \
	between "$on_at" "$read_at" 0.040 1
check "twinlink: logs the display on at the first try" \
	sh -c "dmesg | grep -q 'twinlink $DEV: display on ([0-9]* ms after reset, try 1)'"

# Backlight writes with the panel on: min_level bl_mode brightness, whether
# the write is taken, and the commands on link 0.
P=/sys/module/twinlink/parameters
while IFS='|' read -r min mode value ok want; do
	echo "$min" >$P/min_level
	echo "$mode" >$P/bl_mode
	clear_logs
	if echo "$value" 2>/dev/null >$BL/brightness; then rc=ok; else rc=refused; fi
	want=$(eval "echo \"$want\"")
	got=$(joined $H0)
	check "twinlink: min_level $min bl_mode $mode brightness $value: $ok, sent '$want' (got $rc, '$got')" \
		[ "$rc" = "$ok" -a "$got" = "$want" ]
done <<'T'
55|1|255|ok|$(level_cmds "00 00 0e" "80 80 80 80")
55|1|0|ok|$(level_cmds "00 00 ad" "9f a4 a0 8d")
55|1|1|ok|$(level_cmds "00 00 ad" "9f a4 a0 8d")
55|1|128|ok|$(level_cmds "00 00 5d" "89 8a 89 87")
0|1|0|ok|$(level_cmds "01 00 8d" "cd d8 d0 9b")
300|1|100|ok|$(level_cmds "00 00 0e" "80 80 80 80")
55|2|200|ok|39 0000 90 00 00 14;
55|7|200|ok|$(level_cmds "00 00 14" "83 83 83 85")
55|0|200|ok|
55|1|256|refused|
T
echo 55 >$P/min_level
echo 1 >$P/bl_mode

# Fades: an eighth of the distance every 16 ms, one AID command per step.
aids() { msgs $H0 | grep -c '^39 0000 90 '; }
aids_reach() { [ "$(aids)" -ge "$1" ]; }
fade_ok() { [ "$1" = "$2" ] && between "$3" "$4" "$5" 10; }
echo 255 >$BL/brightness
echo 1 >$P/fade
while read -r value steps last; do
	clear_logs
	echo "$value" >$BL/brightness
	wait_for 100 aids_reach "$steps"
	sleep 0.2
	first_at=$(log_time $H0 ' 39 0000 90 ')
	last_at=$(grep ' 39 0000 90 ' $H0/log | tail -n 1 | cut -d' ' -f1)
	got="$(aids) $(msgs $H0 | grep '^39 0000 90 ' | tail -n 1)"
	low=$(awk -v n="$steps" 'BEGIN { print (n - 1) * 0.016 }')
	check "twinlink: fade to $value in $steps steps ending at '$last' (got '$got', $first_at -> $last_at)" \
		fade_ok "$got" "$steps $last" "$first_at" "$last_at" "$low"
done <<'T'
0 36 39 0000 90 00 00 ad
255 36 39 0000 90 00 00 0e
254 1 39 0000 90 00 00 11
T
echo 0 >$P/fade
echo 160 >$BL/brightness

# The debugfs port: write, whether it is taken, what each link recorded
# ("link0/link1") and what reading the file gives afterwards.
echo >$H0/log
while IFS='|' read -r text ok want reply; do
	clear_logs
	if printf '%s' "$text" 2>/dev/null >$DCS; then rc=ok; else rc=refused; fi
	got="$(joined $H0)/$(joined $H1)"
	check "twinlink: dcs '$text': $ok, sent '$want' (got $rc, '$got')" \
		[ "$rc" = "$ok" -a "$got" = "$want" ]
	[ -z "$reply" ] && continue
	reply=$(echo "$reply" | sed 's/_/ /g')
	check "twinlink: dcs '$text' reads back '$reply' (got '$(cat $DCS)')" \
		[ "$(cat $DCS)" = "$reply" ]
done <<'T'
0 r 0a|ok|37 0000 01 00;06 0000 0a < 9c;/|9c_
1 w 29|ok|/39 0000 29;|9c_
0 s 29|ok|05 0000 29;/|
0 s 51 ff|ok|15 0000 51 ff;/|
0 w 0x51 0x80|ok|39 0000 51 80;/|
0 g 01 02|ok|37 0000 01 00;24 0000 01 02 < 01;/|01_
0 g 01 02 40|ok|37 0000 20 00;24 0000 01 02 < 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20;/|01_02_03_04_05_06_07_08_09_0a_0b_0c_0d_0e_0f_10_11_12_13_14_15_16_17_18_19_1a_1b_1c_1d_1e_1f_20_
0 r 0a 00|ok|37 0000 00 00;06 0000 0a <;/|
2 s 29|refused|/|
-1 s 29|refused|/|
0 s|refused|/|
0 s 100|refused|/|
0 s zz|refused|/|
0 x 29|refused|/|
0 g 01|refused|/|
 0 s 29|refused|/|
0  s 29|refused|/|
T
check "twinlink: dcs reads a lone newline after an empty reply" \
	[ "$(od -An -c $DCS | tr -d ' ')" = '\n' ]

# Off: the blanking level, display off, then the hosts stop and the panel
# loses its supply.
clear_logs
control off
check "twinlink: power-down sends the min_level commands, then display off" \
	[ "$(joined $H0)" = "${LEVEL55}05 0000 28;" ]
check "twinlink: reset held and supply off after power-down" \
	[ "$(line $SUPPLY)$(line $RESET)" = 01 ]

# A TCON whose power mode never shows display on: five attempts 100 ms
# apart, then one warning.
echo 1 >$H0/stuck
clear_logs
control on
wait_for 50 sh -c "dmesg | grep -q 'display on did not take'"
sleep 0.3
check "twinlink: display on tried five times when it never takes" \
	[ "$(msgs $H0 | grep -c '^05 0000 29$')" = 5 ]
first=$(log_time $H0 ' 05 0000 29$')
last=$(grep ' 05 0000 29$' $H0/log | tail -n 1 | cut -d' ' -f1)
check "twinlink: the attempts 100 ms or more apart ($first -> $last)" between "$first" "$last" 0.400 5
check "twinlink: and one warning" \
	[ "$(dmesg | grep -c "twinlink $DEV: display on did not take: power mode 98, 0")" = 1 ]
echo 0 >$H0/stuck
control off

# An init that fails in enable with keep_power Y: the core keeps the panel
# marked disabled, and unprepare powers it down all the same, so the next
# power-up starts from reset.
P=/sys/module/twinlink/parameters
echo 1 >$P/keep_power
echo -5 >$H0/fail
clear_logs
control on
echo 0 >$H0/fail
check "twinlink: a failing link 0 fails the init at its first packet" \
	[ "$(joined $H0)" = "15 0000 b0 7f -> -5;" ]
check "twinlink: and the panel stays disabled" grep -q ' enabled 0$' $DISP/log
check "twinlink: the failure is logged once" \
	sh -c "dmesg | grep -q 'twinlink $DEV: write b0 failed: -5' &&
		dmesg | grep -q 'twinlink $DEV: init failed: -5'"
control off
check "twinlink: unprepare after the failed init powers down despite keep_power" \
	[ "$(line $SUPPLY)$(line $RESET)" = 01 ]
power_up
got=$(joined $H0)
check "twinlink: the next power-up sends the init again (got '$got')" \
	[ "$got" = "$INIT$LEVEL55$LEVEL180$ON" ]

# keep_power Y: blanking sends display off and keeps the panel powered; the
# next power-up only turns the display on and sends the level.
clear_logs
control off
check "twinlink: keep_power blanks with display off" \
	[ "$(joined $H0)" = "${LEVEL55}05 0000 28;" ]
check "twinlink: and keeps supply on and reset released" [ "$(line $SUPPLY)$(line $RESET)" = 10 ]
clear_logs
control on
check "twinlink: a kept blank comes back with display on and the level only" \
	[ "$(joined $H0)" = "05 0000 29;$LEVEL180" ]
echo 0 >$P/keep_power
control off
check "twinlink: without keep_power the panel powers down" [ "$(line $SUPPLY)$(line $RESET)" = 01 ]

# cold_display_on N: the first run of the display-on work only counts a
# cold start, and display on follows 1.5 s later; a disable within that
# wait leaves display on unsent.
echo 0 >$P/cold_display_on
starts=$(cat $P/cold_starts)
clear_logs
control on
wait_for 60 sh -c "grep -q ' 06 0000 0a ' $H0/log"
enable_at=$(log_time $DISP ' enable$')
on_at=$(log_time $H0 ' 05 0000 29$')
check "twinlink: a cold start sends display on 1.6 s or more after enable ($enable_at -> $on_at)" \
	between "$enable_at" "$on_at" 1.6 6
check "twinlink: and counts two cold starts" [ "$(cat $P/cold_starts)" = $((starts + 2)) ]
check "twinlink: and logs the deferral" \
	sh -c "dmesg | grep -q 'twinlink $DEV: cold start: display on left to a second wake'"
control off
clear_logs
control on
sleep 0.5
control off
sleep 1.5
check "twinlink: a disable during the cold wait leaves display on unsent" \
	[ -z "$(msgs $H0 | grep '^05 0000 29$')" ]
echo 1 >$P/cold_display_on

# A TCON that never reports ready: prepare waits its 100 ms and goes on.
echo pull-down >$SIM/sim_gpio$TCON/pull
power_up
prepare_at=$(log_time $DISP ' prepare$')
start_at=$(log_time $H0 ' start$')
check "twinlink: a TCON never ready holds prepare 180 ms or more ($prepare_at -> $start_at)" \
	between "$prepare_at" "$start_at" 0.180 3
check "twinlink: warns and goes on" \
	sh -c "dmesg | grep -q 'twinlink $DEV: TCON not ready after 100 ms, going on' &&
		dmesg | grep -q 'twinlink $DEV: reset done, TCON ready=0'"
got=$(joined $H0)
check "twinlink: and still turns the display on (got '$got')" \
	[ "$got" = "$INIT$LEVEL55$LEVEL180$ON" ]
control off
echo pull-up >$SIM/sim_gpio$TCON/pull

# Brightness writes racing a power-up on a slow link: the init table and
# the brightness commands both set parameters through index writes (b0)
# and the writes after them (b2), so neither may fall into the other.
writer() { while :; do echo 100 >$BL/brightness; echo 101 >$BL/brightness; done; }
echo 2000 >$H0/delay_us
clear_logs
writer &
wpid=$!
control on
sleep 0.3
kill $wpid
wait $wpid 2>/dev/null
echo 0 >$H0/delay_us
init_run=$(msgs $H0 | awk '/^15 0000 b0 7f$/ { n = 16 } n > 0 { print; n-- }' | tr '\n' ';')
check "twinlink: brightness writes during the power-up leave the init table whole (got '$init_run')" \
	[ "$init_run" = "$INIT" ]
# Among the commands of both (display on and its read-back may fall anywhere).
pairs_split=$(msgs $H0 | grep -E '^(15|39) 0000 (b0|b2|83|90) ' |
	awk '{ if (idx && !/^39 0000 b2 /) bad++; idx = /^15 0000 b0 / } END { print bad + 0 }')
check "twinlink: and every index write is followed by its parameter write ($pairs_split split)" \
	[ "$pairs_split" = 0 ]
control off
echo 160 >$BL/brightness

# Unbinding a powered panel whose display on is still to come (the cold
# wait makes it 1.6 s away): both links detached, the second device and the
# backlight gone, the panel powered down, and display on never sent.
echo 0 >$P/cold_display_on
clear_logs
control on
control detach
echo $DEV >$DRV/unbind
sleep 2
echo 1 >$P/cold_display_on
# A released gpio-sim line reads its pull: only the supply tells.
check "twinlink: unbinding a powered panel turns its supply off" [ "$(line $SUPPLY)" = 0 ]
check "twinlink: and its pending display on never goes out" \
	[ -z "$(msgs $H0 | grep '^05 0000 29$')" ]
check "twinlink: unbinding detaches both links" \
	sh -c "grep -q ' detach $DEV$' $H0/log && grep -q ' detach dsi-emu-1.0$' $H1/log"
check "twinlink: the second device and the backlight go" \
	[ ! -e /sys/bus/mipi-dsi/devices/dsi-emu-1.0 -a ! -e $BL ]
echo $DEV >$DRV/bind
check "twinlink: binds again" test -e $DRV/$DEV
rmmod twinlink

# clock_after_reset N: the hosts start before the panel prepares, and the
# init goes out from prepare, before enable.
load twinlink clock_after_reset=0 || fail "twinlink: insmod clock_after_reset=0"
check "twinlink: clock_after_reset N: the panel binds" wait_for 100 panel_bound
check "twinlink: clock_after_reset N: the display pipeline binds again" wait_for 100 pipeline
check "twinlink: clock_after_reset N: the pipeline finds the panel" control attach
power_up
got=$(joined $H0)
check "twinlink: clock_after_reset N sends the init, the level, and display on (got '$got')" \
	[ "$got" = "$INIT$LEVEL180$LEVEL180$ON" ]
init_at=$(log_time $H0 ' 15 0000 b0 7f$')
enable_at=$(log_time $DISP ' enable$')
check "twinlink: clock_after_reset N starts the hosts before prepare" \
	[ "$(sed -n '1p' $H0/log | cut -d' ' -f2) $(sed -n '1p' $DISP/log | cut -d' ' -f2)" = "start prepare" ]
check "twinlink: clock_after_reset N sends the init from prepare ($init_at < $enable_at)" \
	between "$init_at" "$enable_at" 0 3
control off
control detach
rmmod twinlink
check "twinlink: rmmod powers nothing on" [ "$(line $SUPPLY)" = 0 ]

# The second host's driver going first (as its rmmod or a sysfs unbind
# does): that host frees the link-1 device, so the driver core must unbind
# the panel before it. The panel binds again through its driver once the
# host is back.
EMUDRV=/sys/bus/platform/drivers/dsi-emu
load twinlink || fail "twinlink: insmod for the host unbind"
check "twinlink: bound again for the host unbind" wait_for 100 panel_bound
mark=$(dmesg | wc -l)
echo dsi-emu-1 >$EMUDRV/unbind
check "twinlink: unbinding the second host's driver unbinds the panel first" [ ! -e $DRV/$DEV ]
check "twinlink: and takes the link-1 device away" [ ! -e /sys/bus/mipi-dsi/devices/dsi-emu-1.0 ]
echo dsi-emu-1 >$EMUDRV/bind
check "twinlink: the second host binds again" test -e $EMUDRV/dsi-emu-1
check "twinlink: the probes that the host started have run" settle_probes
check "twinlink: the panel does not bind again by itself" [ ! -e $DRV/$DEV ]
# Unbound, the panel is not found, so no dcs file can reach the new host;
# left bound, its dcs file would write through the freed link-1 device.
echo >$H1/log
echo 1 >$H1/early
if control attach 2>/dev/null; then
	printf '1 w 29' 2>/dev/null >$DCS
	control detach
fi
check "twinlink: before the panel binds again, no dcs write reaches link 1 (got '$(joined $H1)')" \
	[ -z "$(msgs $H1)" ]
echo $DEV >$DRV/bind
check "twinlink: and binds through its driver's bind file" test -e $DRV/$DEV
check "twinlink: attaching link 1 to the new host" \
	grep -q ' attach dsi-emu-1.0 lanes 4 format 0 mode 0x0$' $H1/log
check "twinlink: the display pipeline binds again with the panel" wait_for 100 pipeline
control attach
echo >$H1/log
printf '1 w 29' >$DCS
check "twinlink: dcs on link 1 reaches the new host" [ "$(joined $H1)" = "39 0000 29;" ]
control detach

# The first host's driver going first, with the panel powered and the
# pipeline gone before it: the host's unregister detaches the panel's
# device and removes it, so the panel must not detach it again. The device
# comes back with the host and binds by itself.
control attach
control on
control detach
first=$(dmesg | wc -l)
echo dsi-emu-0 >$EMUDRV/unbind
check "twinlink: unbinding the first host's driver unbinds the panel" [ ! -e $DRV/$DEV ]
check "twinlink: and powers it off" [ "$(line $SUPPLY)" = 0 ]
check "twinlink: and takes the link-1 device away" [ ! -e /sys/bus/mipi-dsi/devices/dsi-emu-1.0 ]
check "twinlink: the first host going first warns nothing" [ -z "$(kernel_trouble "$first")" ]
echo dsi-emu-0 >$EMUDRV/bind
check "twinlink: the panel binds again once the first host is back" wait_for 100 panel_bound
check "twinlink: with its link-1 device" test -e /sys/bus/mipi-dsi/devices/dsi-emu-1.0
rmmod twinlink
check "twinlink: rmmod after the hosts came back warns nothing" [ -z "$(kernel_trouble "$mark")" ]
rmmod dsiemu
echo pull-down >$SIM/sim_gpio$TCON/pull
log_clean twinlink "$from"

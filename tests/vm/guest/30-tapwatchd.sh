# tapwatchd with real uinput and a gpio-sim chip, talking to the fake touch
# controller (fakefts.ko) through the kernel's I2C character device.
if [ ! -x /usr/bin/tapwatchd ]; then
	skip "tapwatchd: not built yet, its checks are skipped"
	exit 0
fi
FAKE=/sys/kernel/debug/fakefts
failed_before=$(grep -c fail $RESULTS)
SIM=/sys/kernel/config/gpio-sim/touch
if ! insmod /lib/modules/fakefts.ko; then
	fail "tapwatchd: fake controller module loads"
	exit 0
fi
pass "tapwatchd: fake controller module loads"

# The interrupt line: line 123 of a 160-line chip labelled like a pinctrl.
mkdir -p $SIM/bank0
echo 160 >$SIM/bank0/num_lines
echo vm-pinctrl >$SIM/bank0/label
echo 1 >$SIM/live
CHIP=$(cat $SIM/bank0/chip_name)
PULL=/sys/bus/gpio/devices/$CHIP/sim_gpio123/pull
echo pull-up >$PULL

BUS=
for a in /sys/bus/i2c/devices/i2c-*; do
	[ "$(cat "$a/name")" = fakefts ] && BUS=/dev/${a##*/}
done

# Event device of the input device with this name.
input_dev() {
	for _e in /sys/class/input/event*; do
		[ "$(cat "$_e/device/name" 2>/dev/null)" = "$1" ] && echo "/dev/input/${_e##*/}" && return 0
	done
	return 1
}
queue_empty() { [ "$(cat $FAKE/queue)" = 0 ]; }
# touch BYTES...: queue controller events, pull the line low until the
# daemon has read them all, then let it go high again.
touch_events() {
	echo "$@" >$FAKE/queue
	echo pull-down >$PULL
	wait_for 30 queue_empty || fail "tapwatchd: reads the queued events $*"
	echo pull-up >$PULL
}
has_syns() { [ "$(grep -c '^0 0 0$' "$1")" -ge "$2" ]; }
# batch FILE N: the events of the Nth report (up to its SYN_REPORT).
batch() {
	awk -v n="$2" '{ print } /^0 0 0$/ { if (++k == n) exit }' "$1" |
		awk -v n="$2" 'k == n - 1 { print } /^0 0 0$/ { k++ }'
}
# report FILE N EXPECTED: the Nth report arrived and holds these events.
report() {
	wait_for 30 has_syns "$1" "$2" && [ "$(batch "$1" "$2" | tr '\n' ' ')" = "$3" ]
}
said() { grep -qx "$1" /tmp/tw.err; }
# logged EXPECTED: the commands the fake received since the log was emptied.
logged() { [ "$(tr '\n' ' ' <$FAKE/log)" = "$1" ]; }
clear_log() { echo >$FAKE/log; }

tapwatchd "$BUS" 2>/tmp/tw.err &
TW=$!
has_wake() { input_dev "vorlan double tap" >/dev/null; }
check "tapwatchd: creates its input devices" wait_for 50 has_wake
TS=$(input_dev "STM FTS1BA90A Touchscreen")
WAKE=$(input_dev "vorlan double tap")
check "tapwatchd: banner names the bus and the line" \
	said "tapwatchd: $BUS, irq gpio123, swap=1 invx=0 invy=1"
check "tapwatchd: start-up resets the controller and turns scanning on" \
	logged "12 62 30 61 00 13 62 a0 00 01 "

evtool info "$TS" >/tmp/ts.info 2>&1
check "tapwatchd: touchscreen name, ids and axis ranges" [ "$(tr '\n' ' ' </tmp/ts.info)" = \
	"name STM FTS1BA90A Touchscreen id 0018:0483:1ba9:0000 abs 0 0 2559 abs 1 0 1599 abs 47 0 9 abs 48 0 255 abs 49 0 255 abs 53 0 2559 abs 54 0 1599 abs 57 0 65535 " ]
evtool info "$WAKE" >/tmp/wake.info 2>&1
check "tapwatchd: wake device name and ids" \
	[ "$(tr '\n' ' ' </tmp/wake.info)" = "name vorlan double tap id 0006:0000:0000:0000 " ]

evtool dump "$TS" >/tmp/ts.ev &
DUMP=$!
wait_for 30 opened $DUMP "$TS" || fail "tapwatchd: evtool opens the touchscreen"
# Native x 100, y 200 comes out landscape: X 200, Y 1599 - 100.
touch_events 00 06 0c 48 05 04 00 00
check "tapwatchd: a touch reports slot, tracking id, position and size" \
	report /tmp/ts.ev 1 "3 57 0 3 53 200 3 54 1499 3 48 5 3 49 4 1 330 1 3 0 200 3 1 1499 0 0 0 "
touch_events 00 07 0d 48 06 05 00 00
check "tapwatchd: a move reports the new position" \
	report /tmp/ts.ev 2 "3 53 216 3 54 1483 3 48 6 3 49 5 3 0 216 3 1 1483 0 0 0 "
touch_events c0 07 0d 48 06 05 00 00
check "tapwatchd: a release ends the contact" report /tmp/ts.ev 3 "3 57 -1 1 330 0 0 0 0 "

# SIGRTMIN+1 (glibc's SIGRTMIN is 34): a quarter turn.
kill -35 $TW
check "tapwatchd: SIGRTMIN+1 turns by 90 degrees" wait_for 30 said "rotation 90"
touch_events 00 06 0c 48 05 04 00 00
check "tapwatchd: a touch after the turn comes out rotated" \
	report /tmp/ts.ev 4 "3 57 1 3 53 161 3 54 124 3 48 5 3 49 4 1 330 1 3 0 161 3 1 124 0 0 0 "
touch_events c0 06 0c 48 05 04 00 00
report /tmp/ts.ev 5 "3 57 -1 1 330 0 0 0 0 " || fail "tapwatchd: release after the turn"
kill -34 $TW
check "tapwatchd: SIGRTMIN+0 turns back" wait_for 30 said "rotation 0"

# Two contacts in one batch: the second event comes through read-more.
touch_events 04 06 0c 48 05 04 00 00 08 07 0d 48 06 05 00 00
check "tapwatchd: two contacts in one batch report both slots" report /tmp/ts.ev 6 \
	"3 47 1 3 57 2 3 53 200 3 54 1499 3 48 5 3 49 4 3 47 2 3 57 3 3 53 216 3 54 1483 3 48 6 3 49 5 1 330 1 3 0 200 3 1 1499 0 0 0 "
touch_events c4 06 0c 48 05 04 00 00 c8 07 0d 48 06 05 00 00
check "tapwatchd: releasing both in one batch" report /tmp/ts.ev 7 \
	"3 47 1 3 57 -1 3 47 2 3 57 -1 1 330 0 0 0 0 "

# The line low with nothing queued: every read fails, and the daemon gives
# up for a short pause only, so a touch queued then comes at once.
echo pull-down >$PULL
sleep 0.3
t0=$(now_ms)
echo 00 08 10 48 07 06 00 00 >$FAKE/queue
wait_for 30 has_syns /tmp/ts.ev 8
t1=$(now_ms)
echo pull-up >$PULL
check "tapwatchd: a touch behind failed reads is not held back ($((t1 - t0)) ms)" \
	[ $((t1 - t0)) -lt 400 ]
check "tapwatchd: ... and is reported as usual" report /tmp/ts.ev 8 \
	"3 47 0 3 57 4 3 53 264 3 54 1467 3 48 7 3 49 6 1 330 1 3 0 264 3 1 1467 0 0 0 "
touch_events c0 08 10 48 07 06 00 00
report /tmp/ts.ev 9 "3 57 -1 1 330 0 0 0 0 " || fail "tapwatchd: release after the failed reads"

# A tap that begins and ends within one batch comes as two reports, down
# and then up, so that single-touch clients see BTN_TOUCH at all.
touch_events 00 0a 14 00 09 08 00 00 c0 0a 14 00 09 08 00 00
check "tapwatchd: a tap within one batch is reported down" report /tmp/ts.ev 10 \
	"3 57 5 3 53 320 3 54 1439 3 48 9 3 49 8 1 330 1 3 0 320 3 1 1439 0 0 0 "
check "tapwatchd: ... and then up" report /tmp/ts.ev 11 "3 57 -1 1 330 0 0 0 0 "
kill $DUMP

clear_log
kill -USR1 $TW
check "tapwatchd: SIGUSR1 enters low power" wait_for 30 said "low power on (double tap armed)"
check "tapwatchd: low power sends opmode 1 and arms the double tap" \
	logged "31 01 39 02 aa 00 00 04 c0 00 00 "

evtool dump "$WAKE" >/tmp/wake.ev &
DUMP=$!
wait_for 30 opened $DUMP "$WAKE" || fail "tapwatchd: evtool opens the wake device"
touch_events 46 00 00 00 00 00 00 00
check "tapwatchd: a double tap in low power presses and releases KEY_WAKEUP" \
	report /tmp/wake.ev 2 "1 143 0 0 0 0 "
check "tapwatchd: the wake press comes first" report /tmp/wake.ev 1 "1 143 1 0 0 0 "
check "tapwatchd: the gesture is printed" said "gesture sf 1 type 1 id 0"
kill $DUMP

clear_log
kill -HUP $TW
check "tapwatchd: SIGHUP turns sensing off" wait_for 30 said "sensing off (suspend)"
check "tapwatchd: sensing off sends scan off" logged "a0 00 00 "
clear_log
kill -USR2 $TW
check "tapwatchd: SIGUSR2 returns to normal" wait_for 30 said "low power off"
check "tapwatchd: normal mode sends scan on and opmode 0" logged "a0 00 01 31 00 "

# The GPIO chip goes away under the daemon: it ends with status 1 and one
# message instead of spinning, so that the init system can start it again.
log_before=$(dmesg | wc -l)
trouble_before=$(kernel_trouble)
echo 0 >$SIM/live
tw_gone() { ! alive $TW; }
if wait_for 50 tw_gone; then
	wait $TW
	rc=$?
else
	kill $TW
	wait $TW 2>/dev/null
	rc=none
fi
check "tapwatchd: losing its interrupt line ends it with status 1" [ "$rc" = 1 ]
check "tapwatchd: ... after one message" \
	[ "$(grep -c -e 'interrupt line lost' -e '^gpio event' /tmp/tw.err)" = 1 ]
check "tapwatchd: ... which names the line" said "gpio123: interrupt line lost"
wait_for 30 sh -c '! grep -qs "STM FTS1BA90A" /sys/class/input/event*/device/name'
check "tapwatchd: its input devices go when it ends" [ -z "$(input_dev "vorlan double tap")" ]
# This kernel warns when a line request with edge detection is released
# after its chip went away ("Trying to free already-free IRQ" from
# linereq_free), whichever process holds it: its own fault, not the
# daemon's. Noted, and taken out of the log when it is all that the log
# holds, so that the closing log check still sees anything else.
trouble=$(kernel_trouble "$log_before")
if [ -n "$trouble" ] && [ -z "$trouble_before" ] &&
	dmesg | tail -n +$((log_before + 1)) | grep -q 'Trying to free already-free IRQ' &&
	[ -z "$(echo "$trouble" | grep -v -e ' at free_irq+' -e 'Call Trace:')" ]; then
	info "tapwatchd: the kernel warned in free_irq as the removed chip's line request was released"
	dmesg -c >/dev/null
fi
rmdir $SIM/bank0 $SIM
check "tapwatchd: fake controller module unloads" rmmod fakefts
if [ "$(grep -c fail $RESULTS)" != "$failed_before" ]; then
	echo "tapwatchd's standard error:"
	sed 's/^/  | /' /tmp/tw.err
fi

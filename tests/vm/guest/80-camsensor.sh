# camsensor bound from its DT node on the emulated I2C adapter (register
# model emu/i2cemu/camsensor.c), found by the emulated CSI-2 receiver
# (emu/csiemu) through async registration and driven through the sub-device
# node that the receiver gives it. The bus log holds every register access;
# the gpio, regulator, clk and i2c trace events hold the power sequence.
if [ ! -f /kmod/camsensor.ko ]; then
	skip "camsensor: not loadable here, its checks are skipped"
	exit 0
fi
from=$(dmesg | wc -l)
BUS=$I2CEMU/i2c-emu
CAM=$BUS/camera@10
CSI=/sys/kernel/debug/csi-emu/csi-receiver
DRV=/sys/bus/i2c/drivers/camsensor
TR=/sys/kernel/tracing
SIM=$(ls -d /sys/bus/platform/devices/gpio-sim/gpiochip* | head -n 1)
CODE=0x300a
LINK_FREQ=0x9f0901
PIXEL_RATE=0x9f0902
TEST_PATTERN=0x9f0903
VBLANK=0x9e0901
HBLANK=0x9e0902
GAIN=0x9e0903
EXPOSURE=0x980911
ORIENTATION=0x9a0922
ROTATION=0x9a0923

[ -d $TR/events ] || mount -t tracefs tracefs $TR
for e in gpio/gpio_value regulator/regulator_enable regulator/regulator_disable \
	clk/clk_prepare clk/clk_enable clk/clk_disable clk/clk_unprepare i2c/i2c_write; do
	echo 1 >$TR/events/$e/enable || fail "camsensor: trace event $e"
done
echo >$TR/trace
load i2cemu && load csiemu || fail "camsensor: the emulators load"
load camsensor || fail "camsensor: insmod"

# The receiver's "sensor" file: "camsensor BUS-0010 v4l-subdevN".
node() { set -- $(cat $CSI/sensor 2>/dev/null); echo "${3:-none}"; }
bound() { [ -c "/dev/$(node)" ]; }
# sd: run subdevtool's commands from stdin on the node; sd1: one command.
sd() { subdevtool "/dev/$(node)"; }
sd1() { echo "$*" | sd; }
joined() { tr '\n' ';' | sed 's/;$//'; }
bus() { grep '^10 ' $BUS/log | joined; }
fresh() { echo >$BUS/log; echo >$TR/trace; echo >$CSI/log; }
said() { dmesg | tail -n +$((mark + 1)) | grep -q "$1"; }
# stream 1|0 [FILE]: ask the receiver; rc is the write's status.
stream() {
	echo "$1" 2>/tmp/err >"$CSI/${2:-stream}"
	rc=$?
}
refused_with() { [ $rc != 0 ] && grep -q "$1" /tmp/err; }
# The supplies' enable lines (20-22) and the reset line (23, low in reset).
lines() { for l in 20 21 22 23; do cat $SIM/sim_gpio$l/value; done | tr -d '\n'; }

check "camsensor: the receiver binds the sensor through async registration" wait_for 100 bound
CLIENT=$(ls $DRV | grep -- '-0010$')
RPM=/sys/bus/i2c/devices/$CLIENT/power/runtime_status
# The reset line's global number, which its trace events carry.
for c in /sys/class/gpio/gpiochip*; do
	[ "$(cat $c/label)" = vm-gpio ] && RST=$(($(cat $c/base) + 23))
done
suspended() { [ "$(cat $RPM)" = suspended ]; }

# The power sequence in the trace since it was emptied, one word per step:
# reset/run (reset line asserted/released), supplies-on/supplies-off (all
# three), clk-prepare, clk-enable, clk-disable, clk-unprepare, i2c (a run of
# writes to a camera). With "at", each word carries its time in ms.
power() {
	awk -v rst="$RST" -v at="$1" '
	function put(t) {
		if (t == "i2c" && last == "i2c")
			return
		last = t
		out = out (out == "" ? "" : " ") t (at ? "@" ms : "")
	}
	{
		for (i = 1; i <= NF && $i !~ /^[0-9]+\.[0-9]+:$/; i++)
			;
		if (i > NF)
			next
		split($i, f, /[.:]/)
		ms = f[1] * 1000 + int(substr(f[2], 1, 3))
		ev = $(i + 1)
		a = $(i + 2)
		if (ev == "gpio_value:" && a == rst && $(i + 3) == "set")
			put($(i + 4) ? "run" : "reset")
		else if (ev ~ /^regulator_(en|dis)able:$/ && a ~ /^name=camsensor-/) {
			k = ev == "regulator_enable:" ? "on" : "off"
			if (++n[k] == 3) {
				n[k] = 0
				put("supplies-" k)
			}
		} else if (ev ~ /^clk_/ && a == "camsensor-mclk") {
			sub(/_/, "-", ev)
			sub(/:$/, "", ev)
			put(ev)
		} else if (ev == "i2c_write:" && $(i + 4) ~ /^a=01[0-5]$/)
			put("i2c")
	}
	END { print out }' $TR/trace
}
# gap A B: ms from the last step A to the first step B after it.
gap() {
	power at | tr ' ' '\n' | awk -v a="$1" -v b="$2" -F@ '
		$1 == a {t = $2; d = ""} $1 == b && t != "" && d == "" {d = $2 - t} END {print d}'
}
ON="reset supplies-on clk-prepare clk-enable run"
OFF="reset clk-disable clk-unprepare supplies-off"

# --- probe -------------------------------------------------------------------

check "camsensor: the receiver's log shows it bound, then complete" \
	[ "$(cat $CSI/log | joined)" = "bound camsensor $CLIENT;complete" ]
check "camsensor: the sub-device node is the sensor's ($(node))" \
	[ "$(cat /sys/class/video4linux/$(node)/name)" = "camsensor $CLIENT" ]
check "camsensor: probe read the chip id and the gain limits and wrote nothing ($(bus))" \
	[ "$(bus)" = "10 w 00 00;10 r 48 ab;10 w 00 84;10 r 00 40;10 w 00 86;10 r 04 00" ]
got=$(power)
check "camsensor: probe powered on, read, and powered off ($got)" \
	[ "$got" = "reset $ON i2c $OFF" ]
# The autosuspend delay is set before autosuspend is used: on the device's
# first binding the sensor goes off at the end of probe, not a delay later.
check "camsensor: the sensor goes off at the end of probe ($(gap i2c reset) ms after the reads)" \
	[ "$(gap i2c reset)" -lt 500 ]
check "camsensor: runtime-suspended after probe" [ "$(cat $RPM)" = suspended ]
check "camsensor: supplies off and reset asserted after probe ($(lines))" [ "$(lines)" = 0000 ]

# --- controls ----------------------------------------------------------------

# Control, its range as queried (min max step default flags) and value.
while read -r name id range value; do
	got="$(sd1 query $id) $(sd1 get $id)"
	want="$(echo "$range" | tr _ ' ') $value"
	check "camsensor: control $name is $want (got $got)" [ "$got" = "$want" ]
done <<T
link-frequency $LINK_FREQ 0_0_1_0_0x1004 0
pixel-rate $PIXEL_RATE 280000000_280000000_1_280000000_0x1004 280000000
hblank $HBLANK 424_424_1_424_0x1004 424
vblank $VBLANK 82_63087_1_82_0x1000 82
analogue-gain $GAIN 64_1024_1_64_0x1000 64
exposure $EXPOSURE 2_2526_1_2000_0x1000 2000
test-pattern $TEST_PATTERN 0_4_1_0_0x1000 0
orientation $ORIENTATION 0_2_1_1_0x1004 1
rotation $ROTATION 90_90_1_90_0x1004 90
T
while read -r id index want; do
	got=$(sd1 menu $id $index)
	check "camsensor: menu $id item $index is '$want' (got '$got')" [ "$got" = "$want" ]
done <<T
$LINK_FREQ 0 334000000
$TEST_PATTERN 0 Disabled
$TEST_PATTERN 1 Solid colour
$TEST_PATTERN 2 Colour bars
$TEST_PATTERN 3 Fade to grey colour bars
$TEST_PATTERN 4 PN9
$TEST_PATTERN 5 error EINVAL
T

# set_ctl NAME ID VALUE RESULT VALUE_AFTER WRITES: set a control, expect
# the result, the value read back and the bus writes ("-" for none).
set_ctl() {
	echo >$BUS/log
	got="$(sd1 set $2 $3) $(sd1 get $2)|$(bus)"
	want="$(echo "$4" | tr _ ' ') $5|$(echo "$6" | tr _ ' ' | sed 's/^-$//')"
	check "camsensor: $7: $1 $3 gives $want (got $got)" [ "$got" = "$want" ]
}

# Runtime-suspended: every value is kept, nothing is written or powered.
echo >$TR/trace
while read -r name id value result after writes; do
	set_ctl $name $id $value $result $after "$writes" suspended
done <<T
exposure $EXPOSURE 1500 ok 1500 -
analogue-gain $GAIN 5000 ok 1024 -
analogue-gain $GAIN 100 ok 100 -
test-pattern $TEST_PATTERN 2 ok 2 -
test-pattern $TEST_PATTERN 5 error_ERANGE 2 -
vblank $VBLANK 500 ok 500 -
hblank $HBLANK 500 error_EACCES 424 -
pixel-rate $PIXEL_RATE 1 error_EACCES 280000000 -
T
check "camsensor: no control powered the sensor ($(power))" [ -z "$(power)" ]
check "camsensor: the vertical blanking moved the exposure limit to 2448 + 500 - 4" \
	[ "$(sd1 query $EXPOSURE)" = "2 2944 1 2000 0x1000" ]

# --- streaming -----------------------------------------------------------------

GLOBAL='0a02 7f
3b45 01
3264 01
3290 10
0b05 01
3069 c7
3074 06
3075 32
3068 f7
30c6 01
301f 20
306b 9a
3091 1f
306e 71
306f 28
306d 08
3084 16
3070 0f
306a 79
30b0 ff
30c2 05
30c4 06
3081 07
307b 85
307a 0a
3079 0a
308a 20
308b 08
308c 0b
392f 01
3930 00
3924 7f
3925 fd
3c08 ff
3c09 ff
3c31 ff
3c32 ff'
# Register, then its value in the modes 3264x2448, 1632x1224 and 800x600.
MODES='0136 18 18 18
0137 00 00 00
0301 04 04 04
0305 06 06 06
0306 00 00 00
0307 8c 8c 8c
3c1f 00 00 00
030d 06 06 06
030e 00 00 00
030f a7 a7 a7
3c17 00 00 00
0340 09 09 02
0341 e2 e2 78
0342 0e 0e 0e
0343 68 68 68
0344 00 00 00
0345 08 08 28
0346 00 00 00
0347 08 08 20
0348 0c 0c 0c
0349 c7 c7 a7
034a 09 09 09
034b 97 97 7f
034c 0c 06 03
034d c0 60 20
034e 09 04 02
034f 90 c8 58
0381 01 01 01
0383 01 01 01
0385 01 01 01
0387 01 03 07
0900 00 01 01
0901 00 22 44
0204 00 00 00
0205 20 20 20
0200 0d 0d 0d
0201 d8 d8 d8
0202 00 00 00
0203 02 02 02
0820 02 02 02
0821 9c 9c 9c
0822 00 00 00
0823 00 00 00
0112 0a 0a 0a
0113 0a 0a 0a
0114 03 03 03
3929 3f 3f 3f
0101 00 00 00
3941 0e 0e 0e
3942 11 11 11'
w8() { echo "10 w ${1%??} ${1#??} $2"; }
w16() { printf '10 w %s %s %02x %02x\n' "${1%??}" "${1#??}" $(($2 >> 8)) $(($2 & 255)); }
# The writes of a stream start in mode M (0, 1, 2 as above) with the
# controls' frame length, gain, exposure and test pattern.
start_writes() {
	w8 0100 00
	w16 fcfc 0x4000
	w16 6010 1
	echo "$GLOBAL" | while read -r r v; do w8 $r $v; done
	echo "$MODES" | while read -r r v0 v1 v2; do eval "w8 $r \$v$1"; done
	w16 0340 $2
	w16 0204 $3
	w16 0202 $4
	w16 0600 $5
	w8 0100 01
}
# same_writes WHAT: the bus log against /tmp/want, with the first
# difference when they differ.
same_writes() {
	grep '^10 ' $BUS/log >/tmp/got
	if cmp -s /tmp/want /tmp/got; then
		pass "camsensor: $1"
	else
		fail "camsensor: $1 ($(wc -l </tmp/got) writes, first difference: $(awk \
			'NR == FNR {w[FNR] = $0; n = FNR; next} w[FNR] != $0 {print FNR ": want \"" w[FNR] "\" got \"" $0 "\""; d = 1; exit}
			END {if (!d) print "want " n " lines"}' /tmp/want /tmp/got))"
	fi
}

# The values set while suspended reach the sensor at the start: frame
# length 2448 + 500 after the list's 0x09e2, gain 100, exposure 1500, colour
# bars.
fresh
stream 1
check "camsensor: the receiver starts the stream" [ $rc = 0 ]
start_writes 0 2948 100 1500 2 >/tmp/want
same_writes "the start writes standby, the global and 3264x2448 lists, the controls, then streaming"
check "camsensor: the start powered the sensor on first ($(power))" [ "$(power)" = "$ON i2c" ]
check "camsensor: supplies on and reset released while streaming ($(lines))" [ "$(lines)" = 1111 ]
check "camsensor: runtime-active while streaming" [ "$(cat $RPM)" = active ]

# Streaming: each value is written at once; a failing write keeps the old
# value.
while read -r name id value result after writes; do
	set_ctl $name $id $value $result $after "$writes" streaming
done <<T
exposure $EXPOSURE 1000 ok 1000 10_w_02_02_03_e8
analogue-gain $GAIN 200 ok 200 10_w_02_04_00_c8
test-pattern $TEST_PATTERN 4 ok 4 10_w_06_00_00_04
test-pattern $TEST_PATTERN 0 ok 0 10_w_06_00_00_00
vblank $VBLANK 1000 ok 1000 10_w_03_40_0d_78
exposure $EXPOSURE 5000 ok 3444 10_w_02_02_0d_74
hblank $HBLANK 1 error_EACCES 424 -
T
check "camsensor: the vertical blanking 1000 moved the exposure limit to 3444, default 2000" \
	[ "$(sd1 query $EXPOSURE)" = "2 3444 1 2000 0x1000" ]
echo "0x0202 -5" >$CAM/fail
set_ctl exposure $EXPOSURE 100 error_EIO 3444 "10_w_02_02_00_64_->_-5" "a failing write"
echo 0 >$CAM/fail

got=$(printf 'setfmt active 640 480 %s\nsetfmt try 640 480 %s\nfmt active\nfmt try\n' $CODE $CODE | sd | joined)
check "camsensor: streaming, an ACTIVE format is refused and a TRY one taken ($got)" \
	[ "$got" = "error EBUSY;800x600 0x300a 1 11 0 1 5;3264x2448 0x300a 1 11 0 1 5;800x600 0x300a 1 11 0 1 5" ]
check "camsensor: and the controls kept their values" [ "$(sd1 get $VBLANK) $(sd1 get $EXPOSURE)" = "1000 3444" ]
stream 1
check "camsensor: starting again while streaming is refused" refused_with 'already'

fresh
stream 0
check "camsensor: the receiver stops the stream" [ $rc = 0 ]
check "camsensor: the stop writes standby only ($(bus))" [ "$(bus)" = "10 w 01 00 00" ]
check "camsensor: still powered right after the stop" [ "$(cat $RPM)" = active ]
check "camsensor: runtime-suspended after the autosuspend delay" wait_for 40 suspended
check "camsensor: powered off after the stop ($(power))" [ "$(power)" = "i2c $OFF" ]
delay=$(gap i2c reset)
check "camsensor: 1000 ms after the stop ($delay ms)" [ "$delay" -ge 1000 -a "$delay" -lt 2500 ]
check "camsensor: supplies off and reset asserted ($(lines))" [ "$(lines)" = 0000 ]
stream 0
check "camsensor: stopping a stopped stream is refused" refused_with 'already'

# --- formats and modes -------------------------------------------------------

# An ACTIVE size request: the mode chosen, then horizontal blanking,
# vertical blanking range and value, exposure limit and value, and crop.
while read -r w h size hb vbmin vbmax vb expmax exp crop; do
	got=$(printf 'setfmt active %s %s %s\nquery %s\nquery %s\nget %s\nquery %s\nget %s\nsel active 0\n' \
		$w $h $CODE $HBLANK $VBLANK $VBLANK $EXPOSURE $EXPOSURE | sd | joined)
	want="$size $CODE 1 11 0 1 5;$hb $hb 1 $hb 0x1004;$vbmin $vbmax 1 $vbmin 0x1000;$vb;2 $expmax 1 $exp 0x1000;$exp;$(echo $crop | tr _ ' ')"
	check "camsensor: ACTIVE ${w}x$h: $want (got $got)" [ "$got" = "$want" ]
done <<'T'
1920 1080 1632x1224 2056 1306 64311 1306 2526 2000 8_8_3264_2448
640 480 800x600 2888 32 64935 32 628 600 40_32_3200_2400
5000 5000 3264x2448 424 82 63087 82 2526 2000 8_8_3264_2448
0 0 800x600 2888 32 64935 32 628 600 40_32_3200_2400
2448 1836 1632x1224 2056 1306 64311 1306 2526 2000 8_8_3264_2448
1216 912 800x600 2888 32 64935 32 628 600 40_32_3200_2400
3264 2448 3264x2448 424 82 63087 82 2526 2000 8_8_3264_2448
T

# TRY requests on one file: the format and crop kept in its try state; the
# active state stays at 3264x2448.
while read -r w h code want crop; do
	got=$(printf 'setfmt try %s %s %s\nfmt try\nsel try 0\nfmt active\n' $w $h $code | sd | joined)
	want="$want $CODE 1 11 0 1 5;$want $CODE 1 11 0 1 5;$(echo $crop | tr _ ' ');3264x2448 $CODE 1 11 0 1 5"
	check "camsensor: TRY ${w}x$h code $code: $want (got $got)" [ "$got" = "$want" ]
done <<'T'
2448 1836 0x300a 1632x1224 8_8_3264_2448
1216 912 0x300a 800x600 40_32_3200_2400
640 480 0x300a 800x600 40_32_3200_2400
5000 5000 0x300a 3264x2448 8_8_3264_2448
3264 2448 0x300f 3264x2448 8_8_3264_2448
T

while read -r cmd want; do
	got=$(sd1 $(echo "$cmd" | tr _ ' '))
	want=$(echo "$want" | tr _ ' ')
	check "camsensor: $cmd gives $want (got $got)" [ "$got" = "$want" ]
done <<'T'
code_0 0x300a
code_1 error_EINVAL
size_0_0x300a 3264x2448_3264x2448
size_1_0x300a 1632x1224_1632x1224
size_2_0x300a 800x600_800x600
size_3_0x300a error_EINVAL
size_0_0x3007 error_EINVAL
sel_active_0 8_8_3264_2448
sel_active_1 8_8_3264_2448
sel_active_2 0_0_3280_2464
sel_active_3 0_0_3280_2464
sel_active_256 error_EINVAL
sel_try_3 0_0_3280_2464
T

# Each mode: set it, start (its list, the frame length of its default
# vertical blanking, its default exposure), stop.
sd1 set $GAIN 64 >/dev/null
while read -r w h mode fl exp; do
	sd1 setfmt active $w $h $CODE >/dev/null
	fresh
	stream 1
	start_writes $mode $fl 64 $exp 0 >/tmp/want
	same_writes "${w}x$h: the start writes the global list, mode $mode's list, frame length $fl, exposure $exp"
	fresh
	stream 0
	check "camsensor: ${w}x$h: the stop writes standby ($(bus))" [ "$(bus)" = "10 w 01 00 00" ]
done <<'T'
800 600 2 632 600
1632 1224 1 2530 2000
3264 2448 0 2530 2000
T

# Right after a stop the sensor is still powered; a mode switch then
# changes the fixed horizontal blanking, which must not fail.
stream 1
stream 0
st=$(cat $RPM)
got=$(sd1 setfmt active 800 600 $CODE)
check "camsensor: an ACTIVE mode switch within the delay after a stop ($st) succeeds ($got)" \
	[ "$st" = active -a "$got" = "800x600 $CODE 1 11 0 1 5" ]
fresh
stream 1
start_writes 2 632 64 600 0 >/tmp/want
same_writes "then the start writes the 800x600 list"
stream 0
sd1 setfmt active 3264 2448 $CODE >/dev/null

# The same through the sub-device's s_stream operation.
fresh
stream 1 s_stream
check "camsensor: s_stream 1 starts from standby and ends streaming" \
	[ $rc = 0 -a "$(grep '^10 ' $BUS/log | head -n 1)" = "10 w 01 00 00" -a "$(grep '^10 ' $BUS/log | tail -n 1)" = "10 w 01 00 01" ]
fresh
stream 0 s_stream
check "camsensor: s_stream 0 stops" [ $rc = 0 -a "$(bus)" = "10 w 01 00 00" ]

# --- failures ------------------------------------------------------------------

# A failing stop is logged, yet the stream counts as stopped: it starts
# again and its power reference is not dropped twice.
stream 1
echo "0x0100 -5" >$CAM/fail
mark=$(dmesg | wc -l)
stream 0
echo 0 >$CAM/fail
check "camsensor: a stop whose write fails still stops" [ $rc = 0 ]
check "camsensor: and logs it" said "failed to stop streaming: -5"
stream 1
check "camsensor: the stream starts again after it" [ $rc = 0 ]
stream 0
check "camsensor: suspended after the delay" wait_for 40 suspended

# A sensor that does not answer: the start stops at the standby write and
# drops its power reference.
echo -5 >$CAM/fail
fresh
mark=$(dmesg | wc -l)
stream 1
echo 0 >$CAM/fail
check "camsensor: a start on a sensor that does not answer fails" refused_with 'Input/output error'
check "camsensor: at the standby write ($(bus))" [ "$(bus)" = "10 w 01 00 00 -> -5" ]
check "camsensor: and logs it" said "failed to start streaming: -5"
check "camsensor: suspended after the delay" wait_for 40 suspended
check "camsensor: powered on and off again ($(power))" [ "$(power)" = "$ON i2c $OFF" ]

# --- binding -------------------------------------------------------------------

# rebind SETUP: unbind, apply SETUP (shell words), bind; rc is the bind's
# status.
rebind() {
	echo "$CLIENT" >$DRV/unbind
	eval "$1"
	mark=$(dmesg | wc -l)
	echo "$CLIENT" 2>/tmp/err >$DRV/bind
	rc=$?
}
# Gain limits in the sensor and the gain control they give.
while read -r min max want; do
	rebind "regs $CAM/regs 0x0084 $((min >> 8)) 0x0085 $((min & 255)) 0x0086 $((max >> 8)) 0x0087 $((max & 255))"
	wait_for 100 bound || fail "camsensor: gain limits $min $max: the receiver has the sensor"
	got=$(sd1 query $GAIN)
	want=$(echo "$want" | tr _ ' ')
	check "camsensor: gain limits $min $max give $want (got $got)" [ "$got" = "$want" ]
done <<'T'
16 512 32_512_1_32_0x1000
64 2048 32_512_1_32_0x1000
64 64 32_512_1_32_0x1000
32 33 32_33_1_32_0x1000
64 1024 64_1024_1_64_0x1000
T

# A sensor that is not this one, or does not answer: no binding, nothing
# left powered. Case, its set-up and undoing, and the message.
while IFS='|' read -r case setup undo message; do
	rebind "$setup"
	eval "$undo"
	check "camsensor: $case: the bind fails" [ $rc != 0 ]
	check "camsensor: $case: '$message'" said "$message"
	check "camsensor: $case: 'failed to find sensor'" said "failed to find sensor"
	check "camsensor: $case: the receiver has no sensor" [ -z "$(cat $CSI/sensor)" ]
	check "camsensor: $case: nothing left powered ($(lines))" [ "$(lines)" = 0000 ]
	echo "$CLIENT" >$DRV/bind
	wait_for 100 bound || fail "camsensor: $case: bound again"
done <<T
chip id 0x48aa|regs $CAM/regs 0x0001 0xaa|regs $CAM/regs 0x0001 0xab|chip id mismatch: expected 0x48ab, read 0x48aa
no answer|echo -5 >$CAM/fail|echo 0 >$CAM/fail|failed to read chip id: -5
T

wait_for 40 suspended || fail "camsensor: suspended before the spare bus's boards"
# Boards on the spare bus, one at a time: refused before anything is
# powered, with the messages (";" between them) their probe logs.
SPARE=$I2CEMU/i2c-emu-spare
client_of() { ls -d /sys/bus/i2c/devices/*-00${1#camera@}; }
while IFS='|' read -r n messages; do
	fresh
	mark=$(dmesg | wc -l)
	echo $n >$SPARE/instantiate
	echo "$messages" | tr ';' '\n' >/tmp/messages
	while read -r m; do
		check "camsensor: $n: '$m'" said "$m"
	done </tmp/messages
	check "camsensor: $n: not bound" [ ! -e "$(client_of $n)/driver" ]
	check "camsensor: $n: nothing powered ($(power))" [ -z "$(power)" ]
	echo -$n >$SPARE/instantiate
done <<'T'
camera@11|error -EINVAL: MCLK clock frequency 19200000 is not supported
camera@12|invalid number of data lanes: 2;error -EINVAL: failed to check HW configuration
camera@13|no matching link frequencies found;error -ENOENT: failed to check HW configuration
camera@14|no link frequencies in firmware;error -ENODATA: failed to check HW configuration
T
# Without a reset line: the same power sequence, less the reset steps.
fresh
echo camera@15 >$SPARE/instantiate
check "camsensor: a board without a reset line binds" [ -e "$(client_of camera@15)/driver" ]
check "camsensor: and powers on and off without it ($(power))" \
	[ "$(power)" = "supplies-on clk-prepare clk-enable i2c clk-disable clk-unprepare supplies-off" ]
echo -camera@15 >$SPARE/instantiate

# Unbinding a suspended sensor: the driver core resumes it (and drops that
# reference again) before remove, which powers it off; the receiver loses
# it and its node goes.
check "camsensor: bound again" bound
wait_for 40 suspended || fail "camsensor: suspended before the unbind"
NODE=$(node)
fresh
echo "$CLIENT" >$DRV/unbind
check "camsensor: unbinding tells the receiver" [ "$(cat $CSI/log | joined)" = "unbind camsensor $CLIENT" ]
check "camsensor: the node goes ($NODE)" wait_for 30 [ ! -e /dev/$NODE ]
check "camsensor: unbinding powers on, then off ($(power))" [ "$(power)" = "$ON $OFF" ]
check "camsensor: nothing left powered ($(lines))" [ "$(lines)" = 0000 ]

echo >$CSI/log
echo "$CLIENT" >$DRV/bind
check "camsensor: binding again gives the receiver its sensor" wait_for 100 bound
check "camsensor: the receiver's log: bound, complete" \
	[ "$(cat $CSI/log | joined)" = "bound camsensor $CLIENT;complete" ]
check "camsensor: suspended right after binding again" wait_for 5 suspended

# Unbinding and binding again at once, nothing between the two: remove
# stopped autosuspend, so the idle check at the end of probe powers the
# sensor off there and then, as on a first bind, not the autosuspend delay
# (1000 ms) after the unbind's resume.
fresh
echo "$CLIENT" >$DRV/unbind
echo "$CLIENT" >$DRV/bind
{ wait_for 100 bound && wait_for 5 suspended; } ||
	fail "camsensor: bound and suspended after an unbind and bind at once"
span=$(power at | awk '{split($1, a, "@"); split($NF, b, "@"); print b[2] - a[2]}')
check "camsensor: off $span ms after the unbind's resume, at the end of probe ($(power))" \
	[ "$span" -lt 1000 -a "$(power)" = "$ON $OFF reset $ON i2c $OFF" ]

# Unbinding while streaming: remove gives the stream's runtime-PM reference
# back (the PM core keeps the usage count across a rebind), so after binding
# again nothing holds the sensor and probe powers it off at its end.
USAGE=/sys/bus/i2c/devices/$CLIENT/power/runtime_usage
stream 1
check "camsensor: streams before an unbind" [ $rc = 0 ]
echo "$CLIENT" >$DRV/unbind
echo "$CLIENT" >$DRV/bind
check "camsensor: bound again after an unbind while streaming" wait_for 100 bound
check "camsensor: and nothing holds it (usage $(cat $USAGE))" [ "$(cat $USAGE)" = 0 ]
check "camsensor: suspended right after" wait_for 5 suspended

rmmod csiemu
check "camsensor: the receiver lets go of the module" [ "$(cat /sys/module/camsensor/refcnt)" = 0 ]
rmmod camsensor
check "camsensor: rmmod" [ ! -d /sys/module/camsensor ]
check "camsensor: nothing left powered after rmmod ($(lines))" [ "$(lines)" = 0000 ]
rmmod i2cemu
for e in gpio/gpio_value regulator/regulator_enable regulator/regulator_disable \
	clk/clk_prepare clk/clk_enable clk/clk_disable clk/clk_unprepare i2c/i2c_write; do
	echo 0 >$TR/events/$e/enable
done
log_clean camsensor "$from"

# Teardown in every order (debug kernel only): each module's suppliers
# unbound before it while it is bound, and each module unloaded while its
# works, timers and fades run. Each must end clean, or be refused as the
# kernel refuses it; KASAN, lockdep and the object debugger judge what the
# teardown touched after it was gone.
PLAT=/sys/bus/platform/drivers
I2C=/sys/bus/i2c/drivers
SIM=$(ls -d /sys/bus/platform/devices/gpio-sim/gpiochip* | head -n 1)
line() { cat $SIM/sim_gpio$1/value; }
bound() { [ -e "$1/$2" ]; }
unbound() { [ ! -e "$1/$2" ]; }
# step NAME: a case of its own; clean NAME checks the log since step.
step() { mark=$(dmesg | wc -l); }
clean() { log_clean "teardown: $1" "$mark"; }

# Each module in a subshell: an oops ends only its own cases. The panel
# last: a host that goes first hurts most.

# --- gaugewatch: the adapter before its clients, rmmod with its poll queued
[ ! -f /kmod/gaugewatch.ko ] || (
	PS=/sys/class/power_supply
	supplies() { [ -d $PS/gaugewatch ] && [ -d $PS/sm5705-charger ]; }
	load irqemu && load i2cemu && load gaugewatch || fail "teardown: gaugewatch loads"
	check "teardown: gaugewatch binds" wait_for 100 supplies
	step
	# The charger's interrupt thread and the gauge's poll are in flight.
	regs $I2CEMU/i2c-emu/charger@49/regs 0x08 0x00 0x00 0x01
	raise 0
	echo i2c-emu >$PLAT/i2c-emu/unbind
	check "teardown: gaugewatch: the adapter going takes both supplies" \
		[ ! -e $PS/gaugewatch -a ! -e $PS/sm5705-charger ]
	echo i2c-emu >$PLAT/i2c-emu/bind
	check "teardown: gaugewatch: the adapter back binds both again" wait_for 100 supplies
	rmmod gaugewatch
	check "teardown: gaugewatch: rmmod right after binding" [ ! -d /sys/module/gaugewatch ]
	clean gaugewatch
	rmmod i2cemu
)

# --- portmux: each Type-C provider before the connector ----------------
[ ! -f /kmod/portmux.ko ] || (
	DEV=/sys/bus/platform/devices/usb-c-dp
	load typecemu && load portmux || fail "teardown: portmux loads"
	check "teardown: portmux binds" wait_for 100 test -e $DEV/mode
	check "teardown: portmux: rmmod of the providers' module is refused while it holds them" \
		sh -c '! rmmod typecemu 2>/dev/null && [ -d /sys/module/typecemu ]'
	for p in typec-mux typec-retimer typec-orientation; do
		step
		echo dp-c >$DEV/mode
		echo $p >$PLAT/typec-emu/unbind
		# Nothing would tell the connector that a provider's state is gone.
		check "teardown: portmux: $p going unbinds the connector first" \
			[ ! -e $PLAT/portmux/usb-c-dp ]
		# Were it still bound, a write would reach the provider's freed state.
		[ ! -e $PLAT/portmux/usb-c-dp ] || echo usb 2>/dev/null >$DEV/mode
		echo $p >$PLAT/typec-emu/bind
		[ -e $PLAT/portmux/usb-c-dp ] || echo usb-c-dp 2>/dev/null >$PLAT/portmux/bind
		check "teardown: portmux: binds again once $p is back" wait_for 100 test -e $DEV/mode
		clean "portmux: $p unbound before the connector"
	done
	rmmod portmux
	rmmod typecemu
)

# --- coverkeys: the bridge, its SPI controller and both adapters before the
# keyboard, rmmod while it polls the MUIC ----------------------------------
[ ! -f /kmod/coverkeys.ko ] || (
	FPGADRV=/sys/bus/spi/drivers/vorlan-pogo-fpga
	KBDDRV=$I2C/vorlan-pogo-kbd
	FW=/lib/firmware/samsung/vorlan/pogo_fpga.fw
	mkdir -p "${FW%/*}"
	{
		printf '\176\252\231\176'
		dd if=/dev/urandom bs=1024 count=4 2>/dev/null | tr '\001' '\002'
		printf '\001\006'
	} >$FW
	load irqemu && load i2cemu && load spiemu && load coverkeys id_poll_ms=50 ||
		fail "teardown: coverkeys loads"
	wait_for 100 client_of keyboard >/dev/null || fail "teardown: coverkeys: the keyboard's client is there"
	KBD=$(client_of keyboard)
	kbd_bound() { bound $KBDDRV "$KBD"; }
	check "teardown: coverkeys: the keyboard binds" wait_for 100 kbd_bound
	FPGA=$(basename "$(readlink -f /sys/bus/spi/devices/spi*.0)")
	# back: every supplier bound again, the bridge and the keyboard bound
	# by hand when nothing probes them again.
	back() {
		[ -e $PLAT/spi-emu/spi-emu ] || echo spi-emu >$PLAT/spi-emu/bind
		[ -e $PLAT/i2c-emu/i2c-emu ] || echo i2c-emu >$PLAT/i2c-emu/bind
		[ -e $PLAT/i2c-emu/i2c-emu-spare ] || echo i2c-emu-spare >$PLAT/i2c-emu/bind
		FPGA=$(basename "$(readlink -f /sys/bus/spi/devices/spi*.0)")
		wait_for 100 test -e "/sys/bus/spi/devices/$FPGA"
		[ -e "$FPGADRV/$FPGA" ] || echo "$FPGA" 2>/dev/null >$FPGADRV/bind
		wait_for 100 bound $FPGADRV "$FPGA"
		wait_for 100 client_of keyboard >/dev/null; KBD=$(client_of keyboard)
		kbd_bound || echo "$KBD" 2>/dev/null >$KBDDRV/bind
		wait_for 100 kbd_bound
	}
	while read -r what drv dev; do
		step
		echo 1 2>/dev/null >/sys/bus/i2c/devices/$KBD/connected
		eval "echo \"$dev\" >$drv/unbind"
		check "teardown: coverkeys: $what going unbinds the keyboard" \
			sh -c "[ ! -e $KBDDRV/$KBD ]"
		check "teardown: coverkeys: the keyboard binds again once $what is back" back
		clean "coverkeys: $what unbound before the keyboard"
	done <<T
bridge $FPGADRV \$FPGA
spi-controller $PLAT/spi-emu spi-emu
keyboard's-adapter $PLAT/i2c-emu i2c-emu
T
	# The MUIC's adapter is held while the keyboard is bound: removing it
	# waits until the keyboard lets go, as the I2C core makes every user.
	step
	(echo i2c-emu-spare >$PLAT/i2c-emu/unbind; echo done >/tmp/spare-gone) &
	sleep 1
	check "teardown: coverkeys: removing the MUIC's adapter waits for the keyboard" \
		[ ! -e /tmp/spare-gone ]
	echo "$KBD" >$KBDDRV/unbind
	check "teardown: coverkeys: and ends once the keyboard is unbound" \
		wait_for 100 test -e /tmp/spare-gone
	wait
	rm -f /tmp/spare-gone
	check "teardown: coverkeys: the keyboard binds again once the MUIC's adapter is back" back
	clean "coverkeys: the MUIC's adapter unbound before the keyboard"
	step
	echo 1 2>/dev/null >/sys/bus/i2c/devices/$KBD/connected
	sleep 0.2
	rmmod coverkeys
	check "teardown: coverkeys: rmmod while it polls" [ ! -d /sys/module/coverkeys ]
	sleep 0.5
	clean "coverkeys: rmmod while it polls"
	rmmod spiemu
	rmmod i2cemu
	rm -f $FW
)

# --- camsensor: the receiver and the adapter before the sensor, rmmod with
# its autosuspend pending ---------------------------------------------------
[ ! -f /kmod/camsensor.ko ] || (
	CSI=/sys/kernel/debug/csi-emu/csi-receiver
	node() { set -- $(cat $CSI/sensor 2>/dev/null); echo "${3:-none}"; }
	sensor() { [ -c "/dev/$(node)" ]; }
	lines() { for l in 20 21 22 23; do line $l; done | tr -d '\n'; }
	load i2cemu && load csiemu && load camsensor || fail "teardown: camsensor loads"
	check "teardown: camsensor: the receiver binds the sensor" wait_for 100 sensor
	step
	echo 1 >$CSI/stream
	echo 0 >$CSI/stream
	echo csi-receiver >$PLAT/csi-emu/unbind
	check "teardown: camsensor: the receiver going lets the sensor power off" \
		wait_for 50 sh -c "[ \"\$(for l in 20 21 22 23; do cat $SIM/sim_gpio\$l/value; done | tr -d '\n')\" = 0000 ]"
	echo csi-receiver >$PLAT/csi-emu/bind
	check "teardown: camsensor: the receiver back binds the sensor again" wait_for 100 sensor
	check "teardown: camsensor: rmmod is refused while the receiver holds it" \
		sh -c '! rmmod camsensor 2>/dev/null && [ -d /sys/module/camsensor ]'
	clean "camsensor: the receiver unbound before the sensor"
	step
	echo 1 >$CSI/stream
	echo 0 >$CSI/stream
	echo i2c-emu >$PLAT/i2c-emu/unbind
	check "teardown: camsensor: the adapter going takes the sensor from the receiver" \
		[ "$(node)" = none ]
	check "teardown: camsensor: and leaves it unpowered ($(lines))" [ "$(lines)" = 0000 ]
	echo i2c-emu >$PLAT/i2c-emu/bind
	check "teardown: camsensor: the adapter back binds the sensor again" wait_for 100 sensor
	clean "camsensor: the adapter unbound before the sensor"
	step
	echo 1 >$CSI/stream
	echo 0 >$CSI/stream
	rmmod csiemu
	rmmod camsensor
	check "teardown: camsensor: rmmod with its autosuspend pending powers off ($(lines))" \
		[ ! -d /sys/module/camsensor -a "$(lines)" = 0000 ]
	sleep 1
	clean "camsensor: rmmod with its autosuspend pending"
	rmmod i2cemu
)

# --- twinlink: each DSI host before the panel, rmmod with a fade running -
[ ! -f /kmod/twinlink.ko ] || (
	DRV=/sys/bus/mipi-dsi/drivers/twinlink
	DEV=dsi-emu-0.0
	DISP=/sys/kernel/debug/dsi-emu/dsi-display
	P=/sys/module/twinlink/parameters
	control() { echo "$1" >$DISP/control; }
	pipeline() { test -e $DISP/control; }
	echo pull-up >$SIM/sim_gpio26/pull
	load twinlink && load dsiemu || fail "teardown: twinlink loads"
	check "teardown: twinlink: the panel binds" wait_for 100 bound $DRV $DEV
	check "teardown: twinlink: the display pipeline binds" wait_for 100 pipeline
	# powered: the panel on through the pipeline and a fade under way.
	powered() {
		control attach
		control on
		echo 1 >$P/fade
		echo 20 >/sys/class/backlight/$DEV/brightness
	}
	# The pipeline goes first, as a display driver before its hosts, and
	# leaves the panel on; it comes back after them. The first host takes
	# the panel's device with it and brings it back, which binds by itself;
	# the panel unbound by the second host is bound by hand.
	for host in dsi-emu-0 dsi-emu-1; do
		step
		powered
		control detach
		echo dsi-display >$PLAT/dsi-display/unbind
		echo $host >$PLAT/dsi-emu/unbind
		check "teardown: twinlink: $host going unbinds the panel" unbound $DRV $DEV
		check "teardown: twinlink: and powers it off" [ "$(line 24)" = 0 ]
		echo $host >$PLAT/dsi-emu/bind
		check "teardown: twinlink: the probes $host back started have run" settle_probes
		[ -e $DRV/$DEV ] || echo $DEV 2>/dev/null >$DRV/bind
		check "teardown: twinlink: the panel binds again once $host is back" \
			wait_for 100 bound $DRV $DEV
		[ -e $PLAT/dsi-display/dsi-display ] || echo dsi-display 2>/dev/null >$PLAT/dsi-display/bind
		check "teardown: twinlink: and the display pipeline" wait_for 100 pipeline
		clean "twinlink: $host unbound before the panel"
	done
	# The display-on work pending (cold wait), a fade running, the pipeline
	# gone as a display driver goes: rmmod must stop both.
	step
	echo 0 >$P/cold_display_on
	powered
	control detach
	rmmod twinlink
	check "teardown: twinlink: rmmod with its works pending powers the panel off" \
		[ ! -d /sys/module/twinlink -a "$(line 24)" = 0 ]
	sleep 2
	clean "twinlink: rmmod with its works pending"
	rmmod dsiemu
	echo pull-down >$SIM/sim_gpio26/pull
)

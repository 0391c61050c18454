# The machine itself: the expected kernel and the interfaces the checks use.
check "kernel: runs $(cat /etc/kernel-release)" [ "$(uname -r)" = "$(cat /etc/kernel-release)" ]
check "kernel: device-mapper, uinput and gpio-sim are there" \
	[ -c /dev/mapper/control -a -c /dev/uinput -a -d /sys/kernel/config/gpio-sim ]
all_disks() { disk span && disk misc && disk data; } >/dev/null
check "kernel: the three virtio disks are there" all_disks

# After every check (debug kernel only): every object the modules, their
# emulators and the frameworks allocated for them is freed or still
# referenced. kmemleak reports an object once it has been unreferenced for
# 5 s, so the scan follows a pause.
KL=/sys/kernel/debug/kmemleak
sleep 6
echo scan >$KL
# A second scan: objects freed by RCU callbacks during the first go.
echo scan >$KL
cat $KL >/tmp/kmemleak
# One line per object: the functions of its backtrace, allocator first.
awk '/^unreferenced object/ { if (n++) print f; f = "" }
	/^    [^ ]/ { s = $1; sub(/\+.*/, "", s); if ($2 ~ /^\[/) s = s " " $2
		f = f (f == "" ? "" : " < ") s }
	END { if (n) print f }' /tmp/kmemleak >/tmp/kmemleak.objects
# 7.2's own leaks on paths the checks take, with why they are not the
# modules': a pattern of the backtrace, then the reason.
waived() {
	case "$1" in
	*"dev_set_name < mipi_dsi_device_register_full"*)
		echo "mipi_dsi_device_register_full() frees a device it could not add with kfree(), not put_device(), and so its name" ;;
	*"device_set_deferred_probe_reason"*)
		echo "the driver core frees a deferral's reason only for a device on the deferred list, which a bind through sysfs never joins" ;;
	*) return 1 ;;
	esac
}
leaks=0
while read -r frames; do
	if why=$(waived "$frames"); then
		info "kmemleak: 7.2's own leak: $why"
	else
		leaks=$((leaks + 1))
		fail "kmemleak: unreferenced: $frames"
	fi
done </tmp/kmemleak.objects
[ "$leaks" != 0 ] || pass "kmemleak: nothing of ours unreferenced ($(wc -l </tmp/kmemleak.objects) objects of 7.2's own)"

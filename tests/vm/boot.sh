# Boot the VM and judge its console; source, do not run (tests/vm/run and
# its self-test use it). Needs BOOT (the QEMU command line), OUT, TIMEOUT
# and a function make_disks that makes the boot's disks afresh.

# The kernel's command line: a crash ends the boot at once (an oops panics,
# a panic ends QEMU, which does not reboot), rather than at the timeout.
KERNEL_ARGS="console=ttyAMA0 panic=-1 oops=panic quiet"

# What the kernel reports on the console, or the guest's init copies there
# from the kernel log ("kernel: ..."): crashes, the checkers' reports,
# warnings and stalls. The checks' own lines do not count.
KERNEL_REPORT='^kernel: |Oops|Kernel panic|BUG:|KASAN|UBSAN:|Unable to handle kernel|Internal error:|WARNING:|possible (circular|recursive) locking|inconsistent lock state|DEBUG_LOCKS_WARN|ODEBUG|general protection|soft lockup|blocked for more than|detected stall|Call trace:'

# boot N: one boot, its console in console-N.log (console.log names the last).
boot() {
	local rc
	{
		rc=0
		timeout "$TIMEOUT" "${BOOT[@]}" </dev/null 2>&1 || rc=$?
		echo "$rc" >"$OUT/status-$1"
	} | sed -e 's/\r//g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1bc//g' >"$OUT/console-$1.log"
	ln -sfn "console-$1.log" "$OUT/console.log"
	rc=$(cat "$OUT/status-$1")
	rm -f "$OUT/status-$1"
	return "$rc"
}

kernel_reports() {
	grep -vE '^(ok|skip|info) ' "$1" | grep -E "$KERNEL_REPORT" || true
}

closing_line() {
	grep -E '^vm: [0-9]+ passed, [0-9]+ failed$' "$1" | tail -n 1 || true
}

# boot_and_judge WHAT: boot, print the checks' lines and fail unless the
# closing line says 0 failed and no console holds a kernel report. A boot
# that ends without its closing line and without a report (QEMU failed or
# ran out of time) gets one more; nothing else does.
boot_and_judge() {
	local attempt started closing reports console rc
	started=$SECONDS
	rm -f "$OUT"/console-*.log "$OUT/console.log"
	for attempt in 1 2; do
		log "booting $1 (attempt $attempt)"
		make_disks
		rc=0
		boot "$attempt" || rc=$?
		console=$OUT/console-$attempt.log
		reports=$(kernel_reports "$console")
		if [ -n "$reports" ]; then
			grep -E '^(ok|FAIL|skip|info) ' "$console" || true
			echo "$reports" | head -n 20 >&2
			die "the kernel reported trouble in boot $attempt (console log: $console)"
		fi
		closing=$(closing_line "$console")
		[ -z "$closing" ] || break
		tail -n 40 "$console" >&2
		[ "$attempt" = 2 ] ||
			log "QEMU ended (status $rc) without the closing line and no kernel report; booting once more"
	done

	grep -E '^(ok|FAIL|skip|info) ' "$console" || true
	if [ -z "$closing" ]; then
		die "the VM ended without its closing line twice (console logs: $OUT/console-1.log, $OUT/console-2.log)"
	fi
	echo "$closing"
	log "VM stage took $((SECONDS - started)) s in QEMU"
	case $closing in
	*' 0 failed') ;;
	*)
		log "console log of the VM:"
		cat "$console" >&2
		die "VM checks failed"
		;;
	esac
}

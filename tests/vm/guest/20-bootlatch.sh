# bootlatch on real block devices: a misc disk and a data disk with ext4.
if [ ! -x /usr/bin/bootlatch ]; then
	skip "bootlatch: not built yet, its checks are skipped"
	exit 0
fi
MISC=$(disk misc)
DATA=$(disk data)
PIDFILE=/run/bootlatch.pid
CMD_EMPTY=0000000000000000000000000000000000000000000000000000000000000000
CMD_OURS=626f6f742d7265636f7665727900000000000000000000000000000000000000

cmd_field() { hex "$MISC" 0 32; }
cmd_is() { [ "$(cmd_field)" = "$1" ]; }
mkfs_data() { /usr/bin/mke2fs -q -F -t ext4 "$DATA" >/dev/null 2>&1; }
# start: run "bootlatch start", leaving the watcher's id in pid.
start() {
	pid=$(bootlatch start "$MISC" "$DATA" 2>/tmp/err)
	rc=$?
}
# ended: the watcher is gone, its own record cleared and the pid file removed.
ended() { ! alive "$pid" && cmd_is $CMD_EMPTY && [ ! -e $PIDFILE ]; }
started() {
	[ $rc = 0 ] && [ -n "$pid" ] && alive "$pid" && cmd_is $CMD_OURS &&
		[ "$(cat $PIDFILE 2>/dev/null)" = "$pid" ]
}

dd if=/dev/zero of="$MISC" bs=1k count=1024 2>/dev/null
check "bootlatch: mke2fs -t ext4 on the data disk" mkfs_data

start
check "bootlatch: start prints the watcher's id and sets boot-recovery" started

# Clearing the field through the device node that the watcher watches.
dd if=/dev/zero of="$MISC" bs=32 count=1 conv=notrunc,fsync 2>/dev/null
t0=$(now_ms)
wait_for 20 cmd_is $CMD_OURS
t1=$(now_ms)
check "bootlatch: a field cleared through the watched node is set again ($((t1 - t0)) ms)" cmd_is $CMD_OURS

/usr/bin/tune2fs -U random "$DATA" >/dev/null 2>&1 || info "bootlatch: tune2fs -U random failed"
wait_for 30 ended
check "bootlatch: a new file-system UUID ends the watcher and clears its record" ended

start
check "bootlatch: start again on the new file system" started
bootlatch stop "$MISC" 2>/tmp/err
rc=$?
stopped() { [ $rc = 0 ] && ended; }
check "bootlatch: stop ends the watcher and clears" stopped
check "bootlatch: stop names the watcher it ended" [ "$(cat /tmp/err)" = "bootlatch: stopped $pid" ]

# The watcher is known whatever its executable: started through a copy, and
# through a program replaced since, as an upgrade does.
mkdir -p /tmp/bl
cp /usr/bin/bootlatch /tmp/bl/bootlatch
pid=$(/tmp/bl/bootlatch start "$MISC" "$DATA" 2>/tmp/err)
rc=$?
check "bootlatch: start through a copy" started
bootlatch stop "$MISC" 2>/tmp/err
rc=$?
check "bootlatch: stop through another path ends that watcher" stopped
check "bootlatch: ... and names it" [ "$(cat /tmp/err)" = "bootlatch: stopped $pid" ]
pid=$(/tmp/bl/bootlatch start "$MISC" "$DATA" 2>/tmp/err)
rc=$?
cp /usr/bin/bootlatch /tmp/bl/bootlatch.new
mv /tmp/bl/bootlatch.new /tmp/bl/bootlatch
/tmp/bl/bootlatch stop "$MISC" 2>/tmp/err
rc=$?
check "bootlatch: stop ends a watcher whose program was replaced" stopped
check "bootlatch: ... and names it" [ "$(cat /tmp/err)" = "bootlatch: stopped $pid" ]

# Nor does the program's name matter: a versioned copy, and argument 0 set
# by exec -a, both stopped by the shipped program.
cp /usr/bin/bootlatch /tmp/bl/bootlatch-1.1
pid=$(/tmp/bl/bootlatch-1.1 start "$MISC" "$DATA" 2>/tmp/err)
rc=$?
check "bootlatch: start through a copy named bootlatch-1.1" started
/usr/bin/bootlatch stop "$MISC" 2>/tmp/err
rc=$?
check "bootlatch: stop ends the watcher of bootlatch-1.1" stopped
check "bootlatch: ... and names it" [ "$(cat /tmp/err)" = "bootlatch: stopped $pid" ]
pid=$(exec -a x /usr/bin/bootlatch start "$MISC" "$DATA" 2>/tmp/err)
rc=$?
named_x() { [ "$(tr '\0' ' ' <"/proc/$pid/cmdline")" = "x start $MISC $DATA " ]; }
check "bootlatch: start through exec -a x" started
check "bootlatch: ... leaves a watcher whose argument 0 is x" named_x
/usr/bin/bootlatch stop "$MISC" 2>/tmp/err
rc=$?
check "bootlatch: stop ends the watcher started as x" stopped
check "bootlatch: ... and names it" [ "$(cat /tmp/err)" = "bootlatch: stopped $pid" ]

# The wall clock set forward between start and stop, as the time daemon does
# on a tablet that booted with a wrong clock: the watcher is still known.
start
t=$(date +%s)
date -s "@$((t + 3600))" >/dev/null
bootlatch stop "$MISC" 2>/tmp/err
rc=$?
date -s "@$(($(date +%s) - 3600))" >/dev/null
check "bootlatch: stop ends the watcher after the clock was set an hour forward" stopped
check "bootlatch: ... and names it" [ "$(cat /tmp/err)" = "bootlatch: stopped $pid" ]

# Without /proc the recorded process cannot be checked: stop keeps the
# watcher and its record and fails, and so does a new start.
start
kept() { alive "$pid" && cmd_is $CMD_OURS && [ "$(cat $PIDFILE 2>/dev/null)" = "$pid" ]; }
unshare -m sh -c "mount -t tmpfs none /proc && bootlatch stop $MISC" 2>/tmp/err
rc=$?
check "bootlatch: stop that cannot check the recorded process fails" \
	[ $rc = 1 -a "$(cat /tmp/err)" = "bootlatch: cannot check process $pid" ]
check "bootlatch: ... and keeps the watcher and its record" kept
unshare -m sh -c "mount -t tmpfs none /proc && bootlatch start $MISC $DATA" >/tmp/out 2>/tmp/err
rc=$?
check "bootlatch: start that cannot check the recorded process fails" \
	[ $rc = 1 -a ! -s /tmp/out -a "$(cat /tmp/err)" = "bootlatch: cannot check process $pid" ]
check "bootlatch: ... and keeps the watcher and its record" kept
bootlatch stop "$MISC" 2>/dev/null

# Starts ended at random moments: each leaves its watcher recorded in the
# pid file, or no watcher at all (an unconfirmed one ends by itself), and
# stop then leaves none.
watchers() {
	for _c in /proc/[0-9]*/cmdline; do
		case "$(tr '\0' ' ' <"$_c" 2>/dev/null)" in
		"bootlatch start "*) _w=${_c#/proc/}; echo "${_w%/cmdline}" ;;
		esac
	done
}
settled() {
	_ws=$(watchers)
	[ -z "$_ws" ] || [ "$_ws" = "$(cat $PIDFILE 2>/dev/null)" ]
}
bad=0
i=0
while [ $i -lt 40 ]; do
	bootlatch start "$MISC" "$DATA" >/dev/null 2>&1 &
	p=$!
	usleep $((RANDOM % 30000))
	case $((RANDOM % 3)) in
	0) kill -KILL $p 2>/dev/null ;;
	1) kill -TERM $p 2>/dev/null ;;
	*) kill -HUP $p 2>/dev/null ;;
	esac
	wait $p 2>/dev/null
	wait_for 30 settled || bad=$((bad + 1))
	bootlatch stop "$MISC" 2>/dev/null
	[ -z "$(watchers)" ] && cmd_is $CMD_EMPTY || bad=$((bad + 1))
	[ $bad = 0 ] || break
	i=$((i + 1))
done
check "bootlatch: 40 starts ended at random moments leave their watcher recorded or none" [ $bad = 0 ]
for w in $(watchers); do kill -KILL "$w"; done

# Standard output into a pipe whose reader has gone: the id cannot reach the
# caller, so the start fails and leaves nothing of its own.
mkfifo /tmp/blpipe
exec 6<>/tmp/blpipe
exec 7>/tmp/blpipe
exec 6<&-
bootlatch start "$MISC" "$DATA" >&7 2>/tmp/err
rc=$?
exec 7>&-
rm -f /tmp/blpipe
check "bootlatch: start whose output is lost fails" \
	[ $rc = 1 -a "$(cat /tmp/err)" = "bootlatch: standard output: Broken pipe" ]
nothing_left() { [ -z "$(watchers)" ] && cmd_is $CMD_EMPTY && [ ! -e $PIDFILE ]; }
check "bootlatch: ... and leaves no watcher, record or command" nothing_left

# The record with recovery arguments belongs to someone else.
printf 'boot-recovery' | dd of="$MISC" bs=32 count=1 conv=notrunc,fsync 2>/dev/null
printf -- '--wipe_data' | dd of="$MISC" bs=1 seek=64 conv=notrunc,fsync 2>/dev/null
before=$(hex "$MISC" 0 96)
bootlatch stop "$MISC" 2>/dev/null
rc=$?
check "bootlatch: stop leaves a record with recovery arguments alone" \
	[ $rc = 0 -a "$(hex "$MISC" 0 96)" = "$before" ]

# imgspan against the kernel's device-mapper, on a virtio disk of random data.
# dmsetup, an independent reader, checks what imgspan loaded.
if [ ! -x /usr/bin/imgspan ]; then
	skip "imgspan: not built yet, its checks are skipped"
	exit 0
fi
export DM_DISABLE_UDEV=1
D=$(disk span)
DEV=$(cat "/sys/block/${D#/dev/}/dev")
dd if=/dev/urandom of="$D" bs=1M count=32 2>/dev/null

# Block device (/dev/dm-N) of the mapped device with this name.
dm_node() {
	for _d in /sys/block/dm-*; do
		[ "$(cat "$_d/dm/name" 2>/dev/null)" = "$1" ] && echo "/dev/${_d##*/}" && return 0
	done
	return 1
}
# What the device must hold: the extents' bytes read straight off the disk.
expected() {
	while read -r _l _p _n _f; do
		[ "$_n" -gt 0 ] || continue
		dd if="$1" bs=512 skip=$((_p / 512)) count=$((_n / 512)) 2>/dev/null
	done <"$2"
}
# The linear table dmsetup must report for an extents file.
expected_table() {
	awk -v dev="$DEV" '$3 > 0 {print $1 / 512, $3 / 512, "linear", dev, $2 / 512}' "$1"
}
# map NAME PATH EXTENTS: run imgspan, leaving its status in rc and its
# output in /tmp/out and /tmp/err.
map() {
	imgspan "$@" >/tmp/out 2>/tmp/err
	rc=$?
}
# maps_right NAME EXTENTS: the device reads back the extents byte for byte
# and dmsetup shows exactly the expected targets.
maps_right() {
	_node=$(dm_node "$1") || return 1
	expected "$D" "$2" >/tmp/want
	[ "$(blockdev --getsize64 "$_node")" = "$(wc -c </tmp/want)" ] &&
		cmp -s /tmp/want "$_node" &&
		[ "$(dmsetup table "$1")" = "$(expected_table "$2")" ]
}
gone() { ! dm_node "$1" >/dev/null && ! dmsetup info "$1" >/dev/null 2>&1; }
exists() { dm_node "$1" >/dev/null; }
mapped() { [ $rc = 0 ] && maps_right "$@"; }

# Physical offsets out of order, lengths from one sector to a MiB.
cat >/tmp/ext1 <<'X'
0 8388608 4096 0
4096 1048576 65536 0
69632 20971520 512 0
70144 4194304 1048576 0
X
map span1 "$D" /tmp/ext1
check "imgspan: create exits 0" [ $rc = 0 ]
check "imgspan: multi-extent device reads back and dmsetup shows its targets" maps_right span1 /tmp/ext1
node=$(dm_node span1)
check "imgspan: prints the device's major:minor" [ "$(cat /tmp/out)" = "$(cat "/sys/block/${node#/dev/}/dev" 2>/dev/null)" ]
check "imgspan: summary line" [ "$(cat /tmp/err)" = "imgspan: span1 = 4 extents, 1 MB" ]
map -r span1
check "imgspan: remove by name" [ $rc = 0 -a "$(cat /tmp/err)" = "imgspan: span1 removed" ]
check "imgspan: removed device is gone" gone span1

map -r nosuch
check "imgspan: removing an unknown name exits 0 silently" [ $rc = 0 -a ! -s /tmp/out -a ! -s /tmp/err ]

# A name that does not fit the request is refused, for create and remove
# alike, rather than cut to the name of another device.
long=$(awk 'BEGIN { while (n++ < 127) printf "n" }')
printf '0 0 4096 0\n' >/tmp/ext7
map "$long" "$D" /tmp/ext7
check "imgspan: a 127-byte name maps" mapped "$long" /tmp/ext7
map -r "${long}x"
check "imgspan: removing with a 128-byte name is refused" \
	[ $rc = 2 -a "$(cat /tmp/err)" = "imgspan: name longer than 127 bytes" ]
map "${long}x" "$D" /tmp/ext7
check "imgspan: creating with a 128-byte name is refused" \
	[ $rc = 2 -a "$(cat /tmp/err)" = "imgspan: name longer than 127 bytes" ]
check "imgspan: the device of the first 127 bytes stays" maps_right "$long" /tmp/ext7
imgspan -r "$long" 2>/dev/null

# An endless list of zero-length extents: only the record bound ends it (the
# time-out only keeps a run that never ends from stalling the others). It is
# fed in large writes; yes writes one line at a time, which is slow here.
printf '0 0 0 0\n' >/tmp/zeros
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
	cat /tmp/zeros /tmp/zeros >/tmp/zeros2
	mv /tmp/zeros2 /tmp/zeros
done
(while cat /tmp/zeros; do :; done) |
	timeout 120 imgspan endless "$D" /proc/self/fd/0 >/tmp/out 2>/tmp/err
rc=$?
rm -f /tmp/zeros
check "imgspan: an endless extents file ends the run" \
	[ $rc = 1 -a "$(cat /tmp/err)" = "imgspan: extents: more than 1048576 records" ]
check "imgspan: ... and leaves no device behind" gone endless
imgspan -r endless 2>/dev/null

# Failures after the device was created: each run removes what it made
# before it ends, so no device of that name is left for a later remove.
# Each case maps /tmp/ext-NAME.
printf '0 0 4096 0\n8192 4096 4096 0\n' >/tmp/ext-bad
printf '0 0 4096 0\n4096 1000 4096 0\n' >/tmp/ext-unaligned
# Records of 64 bytes each, as for the largest table below; the extents lie
# past the disk's end, which the kernel would only see later.
awk 'BEGIN { for (i = 0; i < 16372; i++) print i * 512, 512000000, 512, 0 }' >/tmp/ext-toomany
# Past the end of the disk: only the kernel can tell, and it refuses the table.
printf '0 67108864 4096 0\n' >/tmp/ext-beyond
while IFS='|' read -r name what msg <&3; do
	map "$name" "$D" "/tmp/ext-$name"
	check "imgspan: $what" [ $rc = 1 -a "$(cat /tmp/err)" = "$msg" ]
	check "imgspan: ... and leaves no device behind" gone "$name"
	imgspan -r "$name" 2>/dev/null
done 3<<'X'
bad|a hole is refused|extent 1: hole or unaligned at 8192
unaligned|an unaligned extent is refused|extent 1: hole or unaligned at 4096
toomany|one extent past the buffer is refused|too many extents
beyond|an extent past the end of the disk fails the table load|DM_TABLE_LOAD: Invalid argument
X

# The device number is the run's result. When it cannot be written the run
# fails: with standard output full the device it made goes again (once its
# opener lets go, should something probe it just then); with standard output
# closed at entry nothing is made at all.
printf '0 0 4096 0\n' >/tmp/ext-result
imgspan full "$D" /tmp/ext-result >/dev/full 2>/tmp/err
rc=$?
check "imgspan: a result that cannot be written fails the run" \
	[ $rc = 1 -a "$(cat /tmp/err)" = "imgspan: standard output: No space left on device" ]
check "imgspan: ... and leaves no device behind" wait_for 20 gone full
imgspan -r full 2>/dev/null
imgspan closed "$D" /tmp/ext-result >&- 2>/tmp/err
rc=$?
check "imgspan: standard output closed fails the run" \
	[ $rc = 1 -a "$(cat /tmp/err)" = "imgspan: standard output: Bad file descriptor" ]
never_made() { ! dmsetup info closed >/dev/null 2>&1; }
check "imgspan: ... and makes no device" never_made
imgspan -r closed 2>/dev/null

# A device that is open when a run fails, as udev's probing may hold it:
# the run has the kernel remove it once its opener lets go. The run waits
# on a FIFO for its extents while another table and an opener are put in.
mkfifo /tmp/fifo
imgspan held "$D" /tmp/fifo >/tmp/out 2>/tmp/err &
img=$!
exec 5>/tmp/fifo
wait_for 50 dmsetup info held >/dev/null 2>&1 || fail "imgspan: a run waiting for its extents has made its device"
dmsetup load held --table "0 8 linear $DEV 0"
node=$(dm_node held)
sleep 60 <"$node" &
holder=$!
held_open() { dmsetup info held | grep -q 'Open count: *1$'; }
wait_for 50 held_open || fail "imgspan: the opener holds the device"
printf '0 0 4096 0\n8192 4096 4096 0\n' >&5
exec 5>&-
wait $img
rc=$?
check "imgspan: a run whose device is held open fails as usual" \
	[ $rc = 1 -a "$(cat /tmp/err)" = "extent 1: hole or unaligned at 8192" ]
check "imgspan: ... and its device stays while it is open" exists held
kill $holder
wait $holder 2>/dev/null
check "imgspan: ... and goes when its opener closes it" wait_for 20 gone held
dmsetup remove held 2>/dev/null

# SIGTERM while a run waits for its extents: the device it made goes, and
# the signal ends the run as it would have without the roll-back.
imgspan sig "$D" /tmp/fifo >/tmp/out 2>/tmp/err &
img=$!
exec 5>/tmp/fifo
wait_for 50 dmsetup info sig >/dev/null 2>&1 || fail "imgspan: a run waiting for its extents has made its device (SIGTERM)"
kill -TERM $img
wait $img
rc=$?
exec 5>&-
check "imgspan: SIGTERM during creation ends the run by the signal" [ $rc = 143 ]
check "imgspan: ... and leaves no device behind" gone sig
imgspan -r sig 2>/dev/null
rm -f /tmp/fifo

ln -s "$D" "/tmp/span disk"
printf '0 1048576 8192 0\n8192 0 4096 0\n' >/tmp/ext3
map spaced "/tmp/span disk" /tmp/ext3
check "imgspan: a path with a space maps the right device" mapped spaced /tmp/ext3
imgspan -r spaced 2>/dev/null

printf '0 0 4096 0\n4096 65536 0 0\n4096 8192 4096 0\n' >/tmp/ext4
map zero "$D" /tmp/ext4
check "imgspan: a zero-length extent in the list still maps" mapped zero /tmp/ext4
imgspan -r zero 2>/dev/null

# The largest table the request buffer holds: 16,371 records, one sector
# each, scattered over the disk.
awk 'BEGIN { for (i = 0; i < 16371; i++) print i * 512, (i * 7919 % 65536) * 512, 512, 0 }' >/tmp/ext5
expected_table /tmp/ext5 >/tmp/table5
t0=$(now_ms)
map big "$D" /tmp/ext5
t1=$(now_ms)
check "imgspan: the 16,371-extent table loads" [ $rc = 0 -a "$(cat /tmp/err)" = "imgspan: big = 16371 extents, 7 MB" ]
check "imgspan: dmsetup shows all 16,371 targets" sh -c 'dmsetup table big | cmp -s - /tmp/table5'
t2=$(now_ms)
dmsetup create bigdm /tmp/table5
t3=$(now_ms)
info "imgspan: 16,371-extent device created in $((t1 - t0)) ms by imgspan, $((t3 - t2)) ms by dmsetup create"
imgspan -r big 2>/dev/null
dmsetup remove bigdm

# Each deliverable module: load it after its dependencies, unload it, and
# find nothing wrong in the kernel log meanwhile.
found=
for s in /kmod/*.skip; do
	[ -f "$s" ] || continue
	found=1
	mod=${s##*/}
	skip "module ${mod%.skip}: $(cat "$s")"
done
for ko in /kmod/*.ko; do
	[ -f "$ko" ] || continue
	found=1
	mod=$(basename "$ko" .ko)
	before=$(dmesg | wc -l)
	ok=1
	for dep in $(cat "/kmod/$mod.deps"); do
		[ -d "/sys/module/$(basename "$dep" .ko | tr - _)" ] && continue
		insmod "/lib/modules/$dep" || { ok=; fail "module $mod: insmod of dependency $dep"; }
	done
	[ -n "$ok" ] || continue
	check "module $mod: insmod" insmod "$ko"
	check "module $mod: rmmod" rmmod "$mod"
	trouble=$(kernel_trouble "$before")
	if [ -z "$trouble" ]; then
		pass "module $mod: kernel log clean"
	else
		fail "module $mod: $(echo "$trouble" | head -n 1)"
	fi
done
[ -n "$found" ] || skip "modules: no module under kernel/ yet"

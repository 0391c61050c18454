# Whatever ran before must have left no crash or warning in the kernel log.
trouble=$(kernel_trouble)
if [ -z "$trouble" ]; then
	pass "kernel log: no oops, WARN or BUG"
else
	fail "kernel log: $(echo "$trouble" | head -n 1)"
	dmesg | tail -n 60
fi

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
count=$(grep -c '^unreferenced object' /tmp/kmemleak)
if [ "$count" = 0 ]; then
	pass "kmemleak: nothing leaked"
else
	fail "kmemleak: $count unreferenced objects"
	cat /tmp/kmemleak | head -n 80
fi

# What the boot left unreferenced is not the modules' (debug kernel only):
# forget it, so the scan at the end reports only what the checks leaked.
echo scan >/sys/kernel/debug/kmemleak && echo clear >/sys/kernel/debug/kmemleak
check "kmemleak: on, boot's reports cleared" [ -r /sys/kernel/debug/kmemleak ]

# Shared helpers for the build and test scripts; source, do not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
CACHE=${VORLAN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlan}

# Packages each command needs; scripts add their own before calling need_packages.
BUILD_PACKAGES=(cmake make g++ gcc-aarch64-linux-gnu g++-aarch64-linux-gnu
	libc6-dev-arm64-cross binutils-aarch64-linux-gnu flex bison bc
	libssl-dev libelf-dev kmod perl file xz-utils ca-certificates apt
	debian-archive-keyring dwarves)
# scripts/kmod check: the kernel's semantic patches; some of them are
# OCaml scripts, which spatch compiles.
CHECK_PACKAGES=(coccinelle ocaml)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev e2fsprogs)
# The VM stage (tests/vm): QEMU, dtc, the arm64 module build.
VM_PACKAGES=(qemu-system-arm device-tree-compiler dwarves cpio xz-utils
	gcc make libc6-dev flex bison bc libssl-dev libelf-dev kmod python3)

log() { printf '==> %s\n' "$*" >&2; }
# beside CMD...: run a build at the lowest CPU and I/O priority when
# VORLAN_BESIDE is set (scripts/test sets it for what runs beside the
# timed VM stage), so that it takes only what the timed checks leave.
beside() {
	if [ -n "${VORLAN_BESIDE:-}" ]; then
		nice -n 19 ionice -c 3 "$@"
	else
		"$@"
	fi
}
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Install whatever of the named Debian packages is missing: as root with
# apt-get, otherwise print the line to run and stop.
need_packages() {
	local missing=() p
	for p in "$@"; do
		dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
			missing+=("$p")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	if [ "$(id -u)" -ne 0 ]; then
		printf 'missing packages; run:\n  sudo apt-get install %s\n' "${missing[*]}" >&2
		exit 1
	fi
	log "installing ${missing[*]}"
	if [ -z "${VORLAN_APT_UPDATED:-}" ]; then
		apt-get update -qq || die "apt-get update failed"
		export VORLAN_APT_UPDATED=1
	fi
	DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
		"${missing[@]}" >/dev/null || die "apt-get install ${missing[*]} failed"
}

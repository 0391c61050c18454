# Download Debian packages from suites newer than the machine's own, with a
# private apt configuration under the cache: the system's apt setup is never
# changed and nothing is installed. Source, do not run.

DEBIAN_SUITES=(unstable testing trixie-backports)
APT_DIR=$CACHE/apt
# The machine's own architecture and the tablet's: "NAME:arm64" names the
# arm64 build of a package.
DEBIAN_ARCHES=(amd64 arm64)

debian_mirror() {
	local uri
	uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources |
		awk '{print $2}' | grep -v security | head -n 1)
	[ -n "$uri" ] || uri=$(grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
		awk '$2 ~ /debian/ && $2 !~ /security/ {print $2}' | head -n 1)
	[ -n "$uri" ] || die "no Debian mirror in the machine's apt sources"
	echo "$uri"
}

# apt-get/apt-cache against one suite: private_apt SUITE apt-get ARGS...
private_apt() {
	local suite=$1 tool=$2 dir=$APT_DIR/$1
	shift 2
	"$tool" -q -o Dir::Etc::SourceList="$dir/sources.list" \
		-o Dir::Etc::SourceParts=/dev/null -o Dir::Etc::Preferences=/dev/null \
		-o Dir::Etc::PreferencesParts=/dev/null \
		-o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" \
		-o Dir::Cache::Archives="$dir/archives" -o Dir::State::status=/dev/null \
		-o APT::Sandbox::User="$(id -un)" \
		-o APT::Architecture="${DEBIAN_ARCHES[0]}" \
		"${DEBIAN_ARCHES[@]/#/-oAPT::Architectures::=}" "$@"
}

# Refresh one suite's package lists, retrying transient failures. A lock
# per suite: the VM stages and the kernel tree refresh them side by side.
private_apt_update() {
	local suite=$1 dir=$APT_DIR/$1 mirror try
	mirror=$(debian_mirror)
	mkdir -p "$dir/lists/partial" "$dir/cache" "$dir/archives/partial"
	# Lists younger than a day are good enough, with one for each architecture.
	fresh() {
		local arch
		for arch in "${DEBIAN_ARCHES[@]}"; do
			[ -n "$(find "$dir/lists" -maxdepth 1 -name "*binary-${arch}_Packages*" \
				-mmin -1440 2>/dev/null)" ] || return 1
		done
	}
	(
		flock 8
		echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
			>"$dir/sources.list"
		fresh && exit 0
		for try in 1 2 3 4; do
			private_apt "$suite" apt-get update >/dev/null 2>&1 && exit 0
			log "apt update of $suite failed (try $try), retrying"
			sleep $((try * 5))
		done
		exit 1
	) 8>"$dir.lock"
}

# First suite, in DEBIAN_SUITES order, whose newest version of a package
# matching the extended regex PATTERN exists; prints "SUITE PACKAGE VERSION".
debian_find() {
	local pattern=$1 suite hit
	for suite in "${DEBIAN_SUITES[@]}"; do
		private_apt_update "$suite" || continue
		hit=$(private_apt "$suite" apt-cache search --names-only "$pattern" 2>/dev/null |
			awk '{print $1}' | grep -E "$pattern" | sort -V | tail -n 1)
		if [ -n "$hit" ]; then
			echo "$suite $hit $(private_apt "$suite" apt-cache show "$hit" |
				awk '/^Version:/ {print $2; exit}')"
			return 0
		fi
	done
	return 1
}

# Download packages from SUITE into DEST (kept between runs), with retries.
debian_download() {
	local suite=$1 dest=$2 try
	shift 2
	mkdir -p "$dest"
	for try in 1 2 3 4; do
		(cd "$dest" && private_apt "$suite" apt-get download "$@" >/dev/null 2>&1) && return 0
		log "download of $* failed (try $try), retrying"
		sleep $((try * 5))
	done
	return 1
}

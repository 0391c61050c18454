// Preloaded into bootlatch under test: raises a signal in the started process
// itself (not in the watcher it forks) just before it opens for writing a
// path that ends with a given text, as if the signal came at that moment.
// BOOTLATCH_KILL_AT="SIGNAL:SUFFIX", e.g. "9:/bootlatch.pid.new".
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using open_fn = int (*)(const char *, int, ...);

pid_t original;
int signal_number;
const char *suffix;

__attribute__((constructor)) void init()
{
	const char *spec = getenv("BOOTLATCH_KILL_AT");
	const char *colon = spec ? strchr(spec, ':') : nullptr;
	if (!colon)
		return;
	signal_number = atoi(spec);
	suffix = colon + 1;
	original = getpid();
}

void maybe_raise(const char *path, int flags)
{
	if (!signal_number || getpid() != original || (flags & O_ACCMODE) == O_RDONLY)
		return;
	const size_t len = strlen(path), slen = strlen(suffix);
	if (len >= slen && strcmp(path + len - slen, suffix) == 0)
		raise(signal_number);
}

int forward(const char *name, const char *path, int flags, mode_t mode)
{
	maybe_raise(path, flags);
	auto real = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, name));
	return real(path, flags, mode);
}

mode_t mode_of(int flags, va_list ap)
{
	return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	const mode_t mode = mode_of(flags, ap);
	va_end(ap);
	return forward("open", path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	const mode_t mode = mode_of(flags, ap);
	va_end(ap);
	return forward("open64", path, flags, mode);
}

int __open_2(const char *path, int flags)
{
	return forward("__open_2", path, flags, 0);
}

int __open64_2(const char *path, int flags)
{
	return forward("__open64_2", path, flags, 0);
}

} // extern "C"

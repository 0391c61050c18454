// SPDX-License-Identifier: GPL-2.0-only
// Kernel library helpers with kernel semantics: the printf family with its
// %p extensions, kstrto*, strscpy, sysfs_streq.
//
// In detail: the kernel `vsnprintf` with `%pe` (every name of
// `lib/errname.c`, else the number), `%pV %ps %pOF %*ph %px`, `kstrto*` (base
// 0, one trailing newline, -ERANGE), `kstrtobool`, `sscanf` with the kernel's
// blank and conversion rules, `strscpy` (2- and 3-argument forms),
// `sysfs_streq`, `__sysfs_match_string`, `sysfs_emit` (WARN on a
// non-page-aligned buffer).
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.hpp"

extern "C" {
#include "linux/kstrtox.h"
#include "linux/of.h"
#include "linux/slab.h"
#include "linux/sprintf.h"
#include "linux/string.h"
#include "linux/sysfs.h"
}

namespace {

// One entry of the errno-to-name table; err holds the positive errno number, and errname()
// compares it against the negated argument.
struct ErrName {
	int err;
	const char *name;
};

// lib/errname.c's names, with the numbers of the arm64 (asm-generic) errnos.
const ErrName err_names[] = {
	{1, "EPERM"}, {2, "ENOENT"}, {3, "ESRCH"}, {4, "EINTR"}, {5, "EIO"}, {6, "ENXIO"},
	{7, "E2BIG"}, {8, "ENOEXEC"}, {9, "EBADF"}, {10, "ECHILD"}, {11, "EAGAIN"},
	{12, "ENOMEM"}, {13, "EACCES"}, {14, "EFAULT"}, {15, "ENOTBLK"}, {16, "EBUSY"},
	{17, "EEXIST"}, {18, "EXDEV"}, {19, "ENODEV"}, {20, "ENOTDIR"}, {21, "EISDIR"},
	{22, "EINVAL"}, {23, "ENFILE"}, {24, "EMFILE"}, {25, "ENOTTY"}, {26, "ETXTBSY"},
	{27, "EFBIG"}, {28, "ENOSPC"}, {29, "ESPIPE"}, {30, "EROFS"}, {31, "EMLINK"},
	{32, "EPIPE"}, {33, "EDOM"}, {34, "ERANGE"}, {35, "EDEADLOCK"},
	{36, "ENAMETOOLONG"}, {37, "ENOLCK"}, {38, "ENOSYS"}, {39, "ENOTEMPTY"},
	{40, "ELOOP"}, {42, "ENOMSG"}, {43, "EIDRM"}, {44, "ECHRNG"}, {45, "EL2NSYNC"},
	{46, "EL3HLT"}, {47, "EL3RST"}, {48, "ELNRNG"}, {49, "EUNATCH"}, {50, "ENOCSI"},
	{51, "EL2HLT"}, {52, "EBADE"}, {53, "EBADR"}, {54, "EXFULL"}, {55, "ENOANO"},
	{56, "EBADRQC"}, {57, "EBADSLT"}, {59, "EBFONT"}, {60, "ENOSTR"}, {61, "ENODATA"},
	{62, "ETIME"}, {63, "ENOSR"}, {64, "ENONET"}, {65, "ENOPKG"}, {66, "EREMOTE"},
	{67, "ENOLINK"}, {68, "EADV"}, {69, "ESRMNT"}, {70, "ECOMM"}, {71, "EPROTO"},
	{72, "EMULTIHOP"}, {73, "EDOTDOT"}, {74, "EBADMSG"}, {75, "EOVERFLOW"},
	{76, "ENOTUNIQ"}, {77, "EBADFD"}, {78, "EREMCHG"}, {79, "ELIBACC"},
	{80, "ELIBBAD"}, {81, "ELIBSCN"}, {82, "ELIBMAX"}, {83, "ELIBEXEC"},
	{84, "EILSEQ"}, {85, "ERESTART"}, {86, "ESTRPIPE"}, {87, "EUSERS"},
	{88, "ENOTSOCK"}, {89, "EDESTADDRREQ"}, {90, "EMSGSIZE"}, {91, "EPROTOTYPE"},
	{92, "ENOPROTOOPT"}, {93, "EPROTONOSUPPORT"}, {94, "ESOCKTNOSUPPORT"},
	{95, "EOPNOTSUPP"}, {96, "EPFNOSUPPORT"}, {97, "EAFNOSUPPORT"}, {98, "EADDRINUSE"},
	{99, "EADDRNOTAVAIL"}, {100, "ENETDOWN"}, {101, "ENETUNREACH"}, {102, "ENETRESET"},
	{103, "ECONNABORTED"}, {104, "ECONNRESET"}, {105, "ENOBUFS"}, {106, "EISCONN"},
	{107, "ENOTCONN"}, {108, "ESHUTDOWN"}, {109, "ETOOMANYREFS"}, {110, "ETIMEDOUT"},
	{111, "ECONNREFUSED"}, {112, "EHOSTDOWN"}, {113, "EHOSTUNREACH"},
	{114, "EALREADY"}, {115, "EINPROGRESS"}, {116, "ESTALE"}, {117, "EUCLEAN"},
	{118, "ENOTNAM"}, {119, "ENAVAIL"}, {120, "EISNAM"}, {121, "EREMOTEIO"},
	{122, "EDQUOT"}, {123, "ENOMEDIUM"}, {124, "EMEDIUMTYPE"}, {125, "ECANCELED"},
	{126, "ENOKEY"}, {127, "EKEYEXPIRED"}, {128, "EKEYREVOKED"}, {129, "EKEYREJECTED"},
	{130, "EOWNERDEAD"}, {131, "ENOTRECOVERABLE"}, {132, "ERFKILL"},
	{133, "EHWPOISON"}, {512, "ERESTARTSYS"}, {513, "ERESTARTNOINTR"},
	{514, "ERESTARTNOHAND"}, {515, "ENOIOCTLCMD"}, {516, "ERESTART_RESTARTBLOCK"},
	{517, "EPROBE_DEFER"}, {518, "EOPENSTALE"}, {519, "ENOPARAM"}, {521, "EBADHANDLE"},
	{522, "ENOTSYNC"}, {523, "EBADCOOKIE"}, {524, "ENOTSUPP"}, {525, "ETOOSMALL"},
	{526, "ESERVERFAULT"}, {527, "EBADTYPE"}, {528, "EJUKEBOX"}, {529, "EIOCBQUEUED"},
	{530, "ERECALLCONFLICT"},
};

// Flags, width and precision parsed from one conversion; -1 in width or precision means none was
// given. A negative '*' width becomes left-justification, while a negative '*' precision is kept
// as "none".
struct Spec {
	bool left = false, plus = false, space = false, alt = false, zero = false;
	int width = -1, precision = -1;
};

// Right-justifies body in s.width columns with spaces, or left-justifies it when '-' was given; a
// body as wide as or wider than the width is appended unchanged.
void pad(std::string &out, const std::string &body, const Spec &s)
{
	int fill = s.width - (int)body.size();
	if (fill <= 0) {
		out += body;
		return;
	}
	if (s.left) {
		out += body;
		out.append(fill, ' ');
	} else {
		out.append(fill, ' ');
		out += body;
	}
}

void put_number(std::string &out, unsigned long long v, bool negative, int base, bool upper,
		const Spec &s)
{
	// Builds the digits most-significant first by prepending v % base. Precision 0 with value 0
	// yields no digits at all, as in C, so "%.0d" of 0 prints nothing.
	const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	std::string num;
	if (v == 0 && s.precision != 0)
		num = "0";
	while (v) {
		num.insert(num.begin(), digits[v % base]);
		v /= base;
	}
	while (s.precision > 0 && (int)num.size() < s.precision)
		num.insert(num.begin(), '0');
	std::string prefix;
	if (negative)
		prefix = "-";
	else if (s.plus)
		prefix = "+";
	else if (s.space)
		prefix = " ";
	// The octal '#' prefix is skipped when the digits already start with '0', so "%#o" of 0 gives
	// "0", not "00".
	if (s.alt && base == 16)
		prefix += upper ? "0X" : "0x";
	else if (s.alt && base == 8 && (num.empty() || num[0] != '0'))
		prefix += "0";
	// Zero fill counts the sign and 0x prefix toward the width and is ignored under '-' or an
	// explicit precision. Example: "%05d" of -42 gives prefix "-" and digits "0042", so the body
	// is "-0042".
	if (s.zero && !s.left && s.precision < 0) {
		while ((int)(prefix.size() + num.size()) < s.width)
			num.insert(num.begin(), '0');
	}
	pad(out, prefix + num, s);
}

// Maps a negative errno to its name, e.g. -22 gives "-EINVAL". A number missing from the table
// comes back as plain decimal, e.g. "-600".
std::string errname(long err)
{
	for (const auto &e : err_names)
		if (e.err == -err)
			return std::string("-") + e.name;
	return std::to_string(err);
}

}  // namespace

namespace hostsim::detail {

// The kernel's vsnprintf: C conversions plus the %p extensions the drivers
// and the frameworks use (%pe, %pV, %ps, %pOF, %*ph, %px).
std::string vformat(const char *fmt, va_list args)
{
	std::string out;
	va_list ap;
	// Works on a copy so the caller's list is not advanced. This lets vscnprintf and the %pV
	// branch pass lists through without consuming them.
	va_copy(ap, args);
	for (const char *p = fmt; *p; p++) {
		if (*p != '%') {
			out += *p;
			continue;
		}
		// p has moved past '%', so a lone '%' at the end of fmt reaches the NUL check below and
		// stops output there.
		if (*++p == '%') {
			out += '%';
			continue;
		}
		Spec s;
		for (;; p++) {
			if (*p == '-')
				s.left = true;
			else if (*p == '+')
				s.plus = true;
			else if (*p == ' ')
				s.space = true;
			else if (*p == '#')
				s.alt = true;
			else if (*p == '0')
				s.zero = true;
			else
				break;
		}
		// '*' takes the width from the next int argument, before any precision or value argument,
		// in C order.
		if (*p == '*') {
			s.width = va_arg(ap, int);
			if (s.width < 0) {
				s.left = true;
				s.width = -s.width;
			}
			p++;
		} else {
			while (isdigit((unsigned char)*p))
				s.width = (s.width < 0 ? 0 : s.width * 10) + (*p++ - '0');
		}
		if (*p == '.') {
			p++;
			s.precision = 0;
			if (*p == '*') {
				s.precision = va_arg(ap, int);
				p++;
			} else {
				while (isdigit((unsigned char)*p))
					s.precision = s.precision * 10 + (*p++ - '0');
			}
		}
		int len = 0;	// 'h' -1, 'hh' -2, 'l' 1, 'll' 2, 'z' 3, 't' 4
		if (*p == 'h') {
			len = -1;
			if (*++p == 'h') {
				len = -2;
				p++;
			}
		} else if (*p == 'l') {
			len = 1;
			if (*++p == 'l') {
				len = 2;
				p++;
			}
		} else if (*p == 'z') {
			len = 3;
			p++;
		} else if (*p == 't') {
			len = 4;
			p++;
		}
		// A format ending inside a conversion, such as "%l", ends the output without consuming an
		// argument.
		char c = *p;
		if (!c)
			break;
		switch (c) {
		case 'd':
		case 'i': {
			// 'z' and 't' read a long, the size of size_t and ptrdiff_t on an LP64 host. 'h' and
			// 'hh' read an int and then truncate it.
			long long v;
			if (len == 2)
				v = va_arg(ap, long long);
			else if (len == 1 || len == 3 || len == 4)
				v = va_arg(ap, long);
			else
				v = va_arg(ap, int);
			if (len == -1)
				v = (short)v;
			else if (len == -2)
				v = (signed char)v;
			// The magnitude is computed in unsigned arithmetic so LLONG_MIN does not overflow when
			// negated.
			unsigned long long mag = v < 0 ? 0ULL - (unsigned long long)v : v;
			put_number(out, mag, v < 0, 10, false, s);
			break;
		}
		case 'u':
		case 'x':
		case 'X':
		case 'o': {
			unsigned long long v;
			if (len == 2)
				v = va_arg(ap, unsigned long long);
			else if (len == 1 || len == 3 || len == 4)
				v = va_arg(ap, unsigned long);
			else
				v = va_arg(ap, unsigned int);
			if (len == -1)
				v = (unsigned short)v;
			else if (len == -2)
				v = (unsigned char)v;
			int base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
			put_number(out, v, false, base, c == 'X', s);
			break;
		}
		case 'c':
			pad(out, std::string(1, (char)va_arg(ap, int)), s);
			break;
		case 's': {
			const char *str = va_arg(ap, const char *);
			std::string body = str ? str : "(null)";
			if (s.precision >= 0 && (int)body.size() > s.precision)
				body.resize(s.precision);
			pad(out, body, s);
			break;
		}
		case 'p': {
			const void *ptr = va_arg(ap, const void *);
			// ext is the letter after 'p'. Each branch advances p over the extension letters it
			// recognizes, so a plain "%p" followed by text leaves that text in the output.
			char ext = p[1];
			// A NULL pointer prints "(null)" for every extension except %px and %pK. Its extension
			// letters are still skipped so they do not leak into the output.
			if (!ptr && ext != 'x' && ext != 'K') {
				if (ext == 'O' && p[2] == 'F')
					p += 2;
				else if (ext == 'f' && p[2] == 'w')
					p += p[3] == 'P' || p[3] == 'f' ? 3 : 2;
				else if (isalnum((unsigned char)ext))
					p++;
				pad(out, "(null)", s);
			} else if (ext == 'e') {
				p++;
				long v = (long)ptr;
				// %pe prints a name only for pointers in the ERR_PTR range. Any other pointer
				// prints as bare lowercase hex without a 0x prefix.
				if (IS_ERR(ptr))
					pad(out, errname(v), s);
				else
					put_number(out, (unsigned long)ptr, false, 16, false, Spec());
			} else if (ext == 'V') {
				p++;
				const struct va_format *vaf = (const struct va_format *)ptr;
				va_list inner;
				// The va_format's list is copied before the recursive call, so the struct can be
				// formatted more than once.
				va_copy(inner, *vaf->va);
				out += vformat(vaf->fmt, inner);
				va_end(inner);
			} else if (ext == 's' || ext == 'S') {
				// No symbol table here: the address stands for the name.
				p++;
				out += hostsim::detail::format("%#lx", (unsigned long)ptr);
			} else if (ext == 'O' && p[2] == 'F') {
				p += 2;
				const struct device_node *np = (const struct device_node *)ptr;
				out += np ? np->full_name : "(null)";
			} else if (ext == 'f' && p[2] == 'w') {
				// %pfwP: the node's own name; %pfw, %pfwf: its path
				p += 2;
				// The fwnode is converted to a device_node and dereferenced without a NULL check.
				// A NULL pointer was already caught by the branch above.
				const struct device_node *np = to_of_node((const struct fwnode_handle *)ptr);
				if (p[1] == 'P') {
					p++;
					out += np->full_name;
				} else {
					if (p[1] == 'f')
						p++;
					out += hostsim::detail::node_path(np);
				}
			} else if (ext == 'h') {
				p++;
				char sep = ' ';
				// After %ph, 'N' means no separator, 'C' a colon and 'D' a dash; the default is a
				// space. The field width gives the byte count: default 1, capped at 64. Example:
				// "%*phC" with 3 prints three two-digit hex bytes joined by ':'.
				if (p[1] == 'N' || p[1] == 'C' || p[1] == 'D') {
					sep = p[1] == 'N' ? 0 : p[1] == 'C' ? ':' : '-';
					p++;
				}
				int n = s.width < 0 ? 1 : s.width;
				const unsigned char *b = (const unsigned char *)ptr;
				for (int i = 0; i < n && i < 64; i++) {
					if (i && sep)
						out += sep;
					out += hostsim::detail::format("%02x", b[i]);
				}
			} else {
				// Plain %p, %px and %pK print the raw address zero-padded to 16 hex digits unless
				// a width was given. Any other letter after 'p' is left in the output as text.
				if (ext == 'x' || ext == 'K')
					p++;
				Spec ps = s;
				ps.zero = true;
				if (ps.width < 0)
					ps.width = 16;
				put_number(out, (unsigned long)ptr, false, 16, false, ps);
			}
			break;
		}
		default:
			// An unknown conversion is echoed as '%' plus its letter, and no argument is consumed.
			out += '%';
			out += c;
			break;
		}
	}
	va_end(ap);
	return out;
}

std::string format(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = vformat(fmt, ap);
	va_end(ap);
	return s;
}

}  // namespace hostsim::detail

using hostsim::detail::vformat;

extern "C" {

// Returns the full formatted length even when it was truncated, as snprintf does, so a result >=
// size signals truncation. With size 0 nothing is written and buf may be NULL.
int hostsim_vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	std::string s = vformat(fmt, args);
	if (size) {
		size_t n = s.size() < size - 1 ? s.size() : size - 1;
		memcpy(buf, s.data(), n);
		buf[n] = '\0';
	}
	return (int)s.size();
}

int hostsim_snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = hostsim_vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}

int hostsim_vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	int n = hostsim_vsnprintf(buf, size, fmt, args);
	if (size == 0)
		return 0;
	// Returns the count actually stored, excluding the NUL. Example: size 8 and a 10-character
	// result store 7 characters and return 7.
	return (size_t)n < size ? n : (int)size - 1;
}

int hostsim_scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = hostsim_vscnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}

int hostsim_sprintf(char *buf, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	// INT_MAX stands for an unbounded buffer, so the caller must supply room for the whole result.
	int n = hostsim_vsnprintf(buf, INT_MAX, fmt, ap);
	va_end(ap);
	return n;
}

char *kvasprintf(gfp_t gfp, const char *fmt, va_list args)
{
	std::string s = vformat(fmt, args);
	// The string is formatted first so the allocation has the exact size. Returns NULL if kmalloc
	// fails.
	char *p = (char *)kmalloc(s.size() + 1, gfp);
	if (p)
		memcpy(p, s.c_str(), s.size() + 1);
	return p;
}

char *kasprintf(gfp_t gfp, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	char *p = kvasprintf(gfp, fmt, ap);
	va_end(ap);
	return p;
}

int sysfs_emit(char *buf, const char *fmt, ...)
{
	// sysfs buffers are whole pages, so a NULL or non-page-aligned buf triggers a WARN and returns
	// 0. At most PAGE_SIZE - 1 characters are written.
	if (WARN(!buf || ((unsigned long)buf & (PAGE_SIZE - 1)), "invalid sysfs_emit: buf:%p\n", buf))
		return 0;
	va_list ap;
	va_start(ap, fmt);
	int n = hostsim_vscnprintf(buf, PAGE_SIZE, fmt, ap);
	va_end(ap);
	return n;
}

int sysfs_emit_at(char *buf, int at, const char *fmt, ...)
{
	// at is the offset already filled in the page. The remaining room is PAGE_SIZE - at, and the
	// return is the number of characters added at that offset, not the new total.
	if (WARN(!buf || ((unsigned long)buf & (PAGE_SIZE - 1)) || at < 0 || at >= (int)PAGE_SIZE,
		 "invalid sysfs_emit_at: buf:%p at:%d\n", buf, at))
		return 0;
	va_list ap;
	va_start(ap, fmt);
	int n = hostsim_vscnprintf(buf + at, PAGE_SIZE - at, fmt, ap);
	va_end(ap);
	return n;
}

// lib/kstrtox.c: base 0 picks 16 for "0x", 8 for a leading 0; one trailing
// newline is allowed; at least one digit; overflow is -ERANGE.
static int parse_ull(const char *s, unsigned int base, unsigned long long *res)
{
	if (base == 0) {
		if (s[0] == '0') {
			// "0x" switches to hex only if a hex digit follows. Otherwise base 8 parses the "0"
			// and stops at 'x', which ends up as -EINVAL.
			if (tolower((unsigned char)s[1]) == 'x' && isxdigit((unsigned char)s[2]))
				base = 16;
			else
				base = 8;
		} else {
			base = 10;
		}
	}
	// An explicit base 16 also accepts an optional 0x or 0X prefix.
	if (base == 16 && s[0] == '0' && tolower((unsigned char)s[1]) == 'x')
		s += 2;
	unsigned long long v = 0;
	bool overflow = false;
	const char *start = s;
	for (;; s++) {
		int c = tolower((unsigned char)*s);
		unsigned int d;
		if (c >= '0' && c <= '9')
			d = c - '0';
		else if (c >= 'a' && c <= 'f')
			d = c - 'a' + 10;
		else
			break;
		if (d >= base)
			break;
		// Overflow only sets a flag and the scan continues. A too-large number therefore still
		// yields -ERANGE rather than -EINVAL, whatever follows it.
		if (v > (ULLONG_MAX - d) / base)
			overflow = true;
		v = v * base + d;
	}
	// An empty string, or one that is only "\n", has no digit and is rejected.
	if (s == start)
		return -EINVAL;
	if (overflow)
		return -ERANGE;
	if (*s == '\n')
		s++;
	if (*s)
		return -EINVAL;
	*res = v;
	return 0;
}

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	// A leading '+' is accepted for unsigned numbers too. A '-' goes to parse_ull, which rejects
	// it.
	if (s[0] == '+')
		s++;
	return parse_ull(s, base, res);
}

int kstrtoll(const char *s, unsigned int base, long long *res)
{
	unsigned long long v;
	int ret;
	if (s[0] == '-') {
		ret = parse_ull(s + 1, base, &v);
		if (ret)
			return ret;
		// Negating in unsigned arithmetic: 2^63 becomes LLONG_MIN and is accepted, while anything
		// larger wraps to a positive value and is rejected. Example: "-9223372036854775809" gives
		// v = 2^63 + 1, and -v = 2^63 - 1 > 0, so -ERANGE.
		if ((long long)-v > 0)
			return -ERANGE;
		*res = -v;
	} else {
		ret = kstrtoull(s, base, &v);
		if (ret)
			return ret;
		if ((long long)v < 0)
			return -ERANGE;
		*res = v;
	}
	return 0;
}

// Each generated function parses at full 64-bit width and then range-checks. On -EINVAL or
// -ERANGE, *res is left untouched.
#define KSTRTO_UNSIGNED(name, type, max)					\
	int name(const char *s, unsigned int base, type *res)			\
	{									\
		unsigned long long v;						\
		int ret = kstrtoull(s, base, &v);				\
		if (ret)							\
			return ret;						\
		if (v > (max))							\
			return -ERANGE;						\
		*res = (type)v;							\
		return 0;							\
	}
#define KSTRTO_SIGNED(name, type, min, max)					\
	int name(const char *s, unsigned int base, type *res)			\
	{									\
		long long v;							\
		int ret = kstrtoll(s, base, &v);				\
		if (ret)							\
			return ret;						\
		if (v < (min) || v > (max))					\
			return -ERANGE;						\
		*res = (type)v;							\
		return 0;							\
	}

KSTRTO_UNSIGNED(kstrtoul, unsigned long, ULONG_MAX)
KSTRTO_UNSIGNED(kstrtouint, unsigned int, UINT_MAX)
KSTRTO_UNSIGNED(kstrtou16, u16, 0xffffULL)
KSTRTO_UNSIGNED(kstrtou8, u8, 0xffULL)
KSTRTO_SIGNED(kstrtol, long, LONG_MIN, LONG_MAX)
KSTRTO_SIGNED(kstrtoint, int, INT_MIN, INT_MAX)
KSTRTO_SIGNED(kstrtos16, s16, -32768, 32767)
KSTRTO_SIGNED(kstrtos8, s8, -128, 127)

// Only the first one or two characters count; "e"/"d" stand for
// enable/disable.
int kstrtobool(const char *s, bool *res)
{
	if (!s)
		return -EINVAL;
	switch (s[0]) {
	case 'e': case 'E': case 'y': case 'Y': case 't': case 'T': case '1':
		*res = true;
		return 0;
	case 'd': case 'D': case 'n': case 'N': case 'f': case 'F': case '0':
		*res = false;
		return 0;
	case 'o': case 'O':
		switch (s[1]) {
		case 'n': case 'N':
			*res = true;
			return 0;
		case 'f': case 'F':
			*res = false;
			return 0;
		}
		break;
	}
	return -EINVAL;
}

// Copies src into a count-byte dst, always NUL-terminated when count > 0. On truncation it stores
// count - 1 characters and returns -E2BIG. Example: count 4 and "hello" give "hel".
ssize_t sized_strscpy(char *dst, const char *src, size_t count)
{
	if (count == 0 || WARN_ON_ONCE(count > INT_MAX))
		return -E2BIG;
	// strnlen never reads more than count bytes of src, so src need not be terminated within
	// count.
	size_t len = strnlen(src, count);
	if (len == count) {
		memcpy(dst, src, count - 1);
		dst[count - 1] = '\0';
		return -E2BIG;
	}
	memcpy(dst, src, len + 1);
	return (ssize_t)len;
}

// Equal, with one trailing newline on either side ignored.
bool sysfs_streq(const char *s1, const char *s2)
{
	// The loop stops at the first difference or the end of s1. The checks below then accept only a
	// single trailing newline on one side followed by the end of the string.
	while (*s1 && *s1 == *s2) {
		s1++;
		s2++;
	}
	if (*s1 == *s2)
		return true;
	if (!*s1 && *s2 == '\n' && !s2[1])
		return true;
	if (*s1 == '\n' && !s1[1] && !*s2)
		return true;
	return false;
}

int __sysfs_match_string(const char *const *array, size_t n, const char *str)
{
	for (size_t i = 0; i < n; i++) {
		// A NULL entry ends the search early, so n may be larger than the array's used part. A
		// duplicate entry yields the lower index.
		if (!array[i])
			break;
		if (sysfs_streq(array[i], str))
			return (int)i;
	}
	return -EINVAL;
}

int match_string(const char *const *array, size_t n, const char *string)
{
	for (size_t i = 0; i < n; i++) {
		if (!array[i])
			break;
		// Exact comparison, unlike __sysfs_match_string, so "on\n" does not match "on".
		if (!strcmp(array[i], string))
			return (int)i;
	}
	return -EINVAL;
}

char *kstrdup(const char *s, gfp_t gfp)
{
	if (!s)
		return NULL;
	return (char *)kmemdup(s, strlen(s) + 1, gfp);
}

// Always makes a real copy, so kfree_const can free every result unconditionally.
const char *kstrdup_const(const char *s, gfp_t gfp)
{
	return kstrdup(s, gfp);
}

void kfree_const(const void *x)
{
	kfree(x);
}

// len bytes are copied as is; no terminator is added. Returns NULL if the allocation fails.
void *kmemdup(const void *src, size_t len, gfp_t gfp)
{
	void *p = kmalloc(len, gfp);
	if (p)
		memcpy(p, src, len);
	return p;
}

char *skip_spaces(const char *str)
{
	while (isspace((unsigned char)*str))
		str++;
	return (char *)str;
}

// Trims trailing blanks in place and returns a pointer past the leading ones, so the returned
// pointer may differ from s. A string of only blanks becomes empty.
char *strim(char *s)
{
	size_t size = strlen(s);
	if (!size)
		return s;
	char *end = s + size - 1;
	while (end >= s && isspace((unsigned char)*end))
		end--;
	end[1] = '\0';
	return skip_spaces(s);
}

// Returns the first byte that differs from c, or NULL if all n bytes equal c or n is 0.
void *memchr_inv(const void *s, int c, size_t n)
{
	const unsigned char *p = (const unsigned char *)s;
	for (size_t i = 0; i < n; i++)
		if (p[i] != (unsigned char)c)
			return (void *)(p + i);
	return NULL;
}


// lib/vsprintf.c vsscanf(): blanks in the format match any run of blanks,
// including none; %c takes the next characters as they are; integer
// conversions skip blanks and need a digit (after an optional '-' for
// signed ones); the count of conversions done is returned.
int hostsim_vsscanf(const char *buf, const char *fmt, va_list args)
{
	// str advances through buf; num counts stored conversions and is the return value.
	const char *str = buf;
	int num = 0;

	while (*fmt) {
		// One blank in fmt consumes any run of blanks in both fmt and the input, so "%d %d"
		// matches "1    2" and also "12" split by nothing.
		if (isspace((unsigned char)*fmt)) {
			fmt = skip_spaces(fmt);
			str = skip_spaces(str);
		}
		if (*fmt != '%' && *fmt) {
			// A literal mismatch stops scanning, and both pointers have already moved past the
			// compared characters.
			if (*fmt++ != *str++)
				break;
			continue;
		}
		if (!*fmt)
			break;
		++fmt;

		int width = -1;
		if (isdigit((unsigned char)*fmt)) {
			// A width of 0 in the format ends scanning.
			width = (int)strtol(fmt, const_cast<char **>(&fmt), 10);
			if (width <= 0)
				break;
		}
		char qual = 0;
		if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L' || *fmt == 'z') {
			qual = *fmt++;
			// "hh" becomes 'H' and "ll" becomes 'L'; a single 'L' is also treated as long long.
			if (qual == *fmt && (qual == 'h' || qual == 'l')) {
				qual = qual == 'h' ? 'H' : 'L';
				fmt++;
			}
		}
		if (!*fmt)
			break;
		if (*fmt == 'n') {
			*va_arg(args, int *) = (int)(str - buf);
			++fmt;
			continue;
		}
		// Input exhausted before a conversion: the conversions done so far are returned.
		if (!*str)
			break;

		int base = 10;
		bool is_sign = false;
		char conv = *fmt++;
		if (conv == 'c') {
			char *s = va_arg(args, char *);
			if (width == -1)
				width = 1;
			// %c copies width characters, default 1, without skipping blanks and without a
			// terminator. It stops early at the end of the input.
			do {
				*s++ = *str++;
			} while (--width > 0 && *str);
			num++;
			continue;
		}
		if (conv == 's') {
			char *s = va_arg(args, char *);
			// %s skips leading blanks, copies up to the next blank and terminates the result.
			// Without a width it is capped at SHRT_MAX characters.
			if (width == -1)
				width = SHRT_MAX;
			str = skip_spaces(str);
			while (*str && !isspace((unsigned char)*str) && width--)
				*s++ = *str++;
			*s = '\0';
			num++;
			continue;
		}
		switch (conv) {
		case 'o':
			base = 8;
			break;
		case 'x':
		case 'X':
			base = 16;
			break;
		case 'i':
			base = 0;
			is_sign = true;
			break;
		case 'd':
			is_sign = true;
			break;
		case 'u':
			break;
		// An unsupported conversion returns immediately; nothing after it is matched.
		default:
			return num;
		}

		str = skip_spaces(str);
		char digit = *str;
		if (is_sign && digit == '-')
			digit = str[1];
		// A digit must start the number, after an optional '-' for %d and %i; for hex conversions
		// any hex digit counts. This rejects strtoll's own leading blanks and '+'.
		if (!digit || (base == 16 && !isxdigit((unsigned char)digit)) ||
		    (base != 16 && !isdigit((unsigned char)digit)))
			break;

		// Copying at most width characters makes strto* honor the field width. Example: "%2d" on
		// "1234" parses 12 and leaves "34".
		std::string field(str, width > 0 ? strnlen(str, width) : strlen(str));
		char *end;
		long long s = 0;
		unsigned long long u = 0;
		if (is_sign)
			s = strtoll(field.c_str(), &end, base);
		else
			u = strtoull(field.c_str(), &end, base);
		// end lies within field, so its offset is exactly how much input was consumed.
		str += end - field.c_str();

		switch (qual) {
		case 'H':
			if (is_sign)
				*va_arg(args, signed char *) = (signed char)s;
			else
				*va_arg(args, unsigned char *) = (unsigned char)u;
			break;
		case 'h':
			if (is_sign)
				*va_arg(args, short *) = (short)s;
			else
				*va_arg(args, unsigned short *) = (unsigned short)u;
			break;
		case 'l':
			if (is_sign)
				*va_arg(args, long *) = (long)s;
			else
				*va_arg(args, unsigned long *) = (unsigned long)u;
			break;
		case 'L':
			if (is_sign)
				*va_arg(args, long long *) = s;
			else
				*va_arg(args, unsigned long long *) = u;
			break;
		case 'z':
			*va_arg(args, size_t *) = (size_t)u;
			break;
		default:
			if (is_sign)
				*va_arg(args, int *) = (int)s;
			else
				*va_arg(args, unsigned int *) = (unsigned int)u;
			break;
		}
		num++;
	}
	return num;
}

int hostsim_sscanf(const char *buf, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = hostsim_vsscanf(buf, fmt, ap);
	va_end(ap);
	return n;
}

}  // extern "C"

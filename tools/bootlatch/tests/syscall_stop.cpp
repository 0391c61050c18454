/*
 * Runs a child program under ptrace so that a test can stop it at a chosen system call and end it
 * there. The child calls trace_me through spawn's in_child, so it stops at its exec.
 * run_to_syscall must then be the first to wait on it, because it expects that exec stop first. It
 * steps the child from one system call entry or exit to the next and counts entries. end_at_stop
 * then delivers the chosen signal at that stop.
 */
#include "syscall_stop.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

void trace_me()
{
	// The leak checker traces the program itself at its exit, which a
	// traced program cannot allow.
	setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
	// Exit status 125 is kept apart from spawn's 126 for a failed setup and 127 for a failed exec.
	if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0)
		_exit(125);
}

namespace {

// The calls a start makes, by name; any other by number.
std::string syscall_name(long nr)
{
	static const struct {
		long nr;
		const char *name;
	} names[] = {
		{__NR_read, "read"},
		{__NR_write, "write"},
		{__NR_openat, "openat"},
		{__NR_close, "close"},
		{__NR_fstat, "fstat"},
		{__NR_newfstatat, "newfstatat"},
		{__NR_statx, "statx"},
		{__NR_pread64, "pread64"},
		{__NR_pwrite64, "pwrite64"},
		{__NR_fsync, "fsync"},
		{__NR_unlinkat, "unlinkat"},
		{__NR_renameat2, "renameat2"},
		{__NR_flock, "flock"},
		{__NR_fcntl, "fcntl"},
		{__NR_getdents64, "getdents64"},
		{__NR_readlinkat, "readlinkat"},
		{__NR_pidfd_open, "pidfd_open"},
		{__NR_pidfd_send_signal, "pidfd_send_signal"},
		{__NR_rt_sigprocmask, "rt_sigprocmask"},
		{__NR_rt_sigpending, "rt_sigpending"},
		{__NR_rt_sigtimedwait, "rt_sigtimedwait"},
		{__NR_ppoll, "ppoll"},
		{__NR_kill, "kill"},
		{__NR_wait4, "wait4"},
		{__NR_inotify_init1, "inotify_init1"},
		{__NR_inotify_add_watch, "inotify_add_watch"},
		{__NR_pipe2, "pipe2"},
		{__NR_clone, "clone"},
		{__NR_clone3, "clone3"},
		{__NR_getpid, "getpid"},
		{__NR_exit_group, "exit_group"},
#ifdef __NR_open
		{__NR_open, "open"},
		{__NR_stat, "stat"},
		{__NR_lstat, "lstat"},
		{__NR_unlink, "unlink"},
		{__NR_rename, "rename"},
		{__NR_renameat, "renameat"},
		{__NR_poll, "poll"},
		{__NR_readlink, "readlink"},
#endif
	};
	for (const auto &n : names)
		if (n.nr == nr)
			return n.name;
	return "syscall " + std::to_string(nr);
}

int exit_status(int ws)
{
	// Uses the same encoding as wait_exit: for example, a kill by SIGKILL gives 137.
	return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

} // namespace

bool run_to_syscall(pid_t pid, long after_nr, int n, std::string *name, int *status)
{
	int ws;
	// The stop at the exec.
	if (waitpid(pid, &ws, 0) != pid || !WIFSTOPPED(ws) ||
	    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) < 0) {
		*status = WIFSTOPPED(ws) ? -1 : exit_status(ws);
		return false;
	}
	bool counting = false;
	long entered = -1;
	int seen = 0, pass = 0;
	for (;;) {
		// pass holds the signal taken from the previous stop, or 0, and it is delivered as the
		// program resumes.
		if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(pass))) < 0 || waitpid(pid, &ws, 0) != pid) {
			*status = -1;
			return false;
		}
		pass = 0;
		if (!WIFSTOPPED(ws)) {
			*status = exit_status(ws);
			return false;
		}
		// A signal for the program: it gets it as it would untraced.
		if (WSTOPSIG(ws) != (SIGTRAP | 0x80)) {
			pass = WSTOPSIG(ws);
			continue;
		}
		__ptrace_syscall_info info;
		if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
			*status = -1;
			return false;
		}
		if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
			// An exit stop does not carry the call number, so entered keeps the number from the
			// matching entry. For example, with after_nr = __NR_openat and n = 0, the program
			// stops on the first entry after its first openat returns.
			counting = counting || entered == after_nr;
			continue;
		}
		// Any other kind of stop, such as a seccomp stop, is neither counted nor used as an end.
		if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
			continue;
		entered = static_cast<long>(info.entry.nr);
		// seen counts entries from 0 once counting has begun; the post-increment makes the n-th
		// entry match.
		if (counting && seen++ == n) {
			*name = syscall_name(entered);
			return true;
		}
	}
}

void end_at_stop(pid_t pid, int sig)
{
	// The signal waits while the program is stopped; SIGKILL ends it there without a detach.
	kill(pid, sig);
	// Any other signal is taken once the program runs on untraced.
	if (sig != SIGKILL)
		ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
}

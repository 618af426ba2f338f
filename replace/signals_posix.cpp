#include "signals.h"

#include <string.h>

/*
 * The signals that end a run by default, and that first remove its
 * entries; the real-time signals are left out, as each handler costs
 * start-up.
 */
static const int ENDING_SIGNALS[] = {
	SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
	SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
};

static void (*cleanup_on_signal)(void);

static void clean_up_and_die(int sig)
{
	struct sigaction action;

	cleanup_on_signal();
	memset(&action, 0, sizeof action);
	action.sa_handler = SIG_DFL;
	sigaction(sig, &action, NULL);
	raise(sig);
}

static void fill_ending_set(sigset_t *set)
{
	sigemptyset(set);
	for (int sig : ENDING_SIGNALS)
		sigaddset(set, sig);
}

/* A signal that is ignored (nohup), or that the host program handles, gets its old action back. */
void catch_ending_signals(void (*cleanup)(void))
{
	struct sigaction action, old;

	cleanup_on_signal = cleanup;
	memset(&action, 0, sizeof action);
	action.sa_handler = clean_up_and_die;
	fill_ending_set(&action.sa_mask);
	for (int sig : ENDING_SIGNALS)
		if (sigaction(sig, &action, &old) == 0 && old.sa_handler != SIG_DFL)
			sigaction(sig, &old, NULL);
}

void block_ending_signals(SignalMask *saved)
{
	sigset_t set;

	fill_ending_set(&set);
	sigprocmask(SIG_BLOCK, &set, saved);
}

void restore_ending_signals(const SignalMask *saved)
{
	sigprocmask(SIG_SETMASK, saved, NULL);
}

#include "signals.h"

#include <signal.h>

/*
 * SIGINT arrives on a thread of its own, and there is no mask to block it
 * with: while blocked, a signal is only noted, and taken when the block
 * ends.
 */
static const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGBREAK};

static void (*cleanup_on_signal)(void);
static volatile sig_atomic_t blocked, pending;

static void clean_up_and_die(int sig)
{
	if (blocked) {
		pending = sig;
		signal(sig, clean_up_and_die);
		return;
	}
	cleanup_on_signal();
	signal(sig, SIG_DFL);
	raise(sig);
}

void catch_ending_signals(void (*cleanup)(void))
{
	cleanup_on_signal = cleanup;
	for (int sig : ENDING_SIGNALS) {
		void (*old)(int) = signal(sig, clean_up_and_die);
		if (old != SIG_DFL && old != SIG_ERR)
			signal(sig, old);
	}
}

void block_ending_signals(SignalMask *saved)
{
	*saved = blocked;
	blocked = 1;
}

void restore_ending_signals(const SignalMask *saved)
{
	blocked = *saved;
	if (!blocked && pending) {
		int sig = pending;
		pending = 0;
		clean_up_and_die(sig);
	}
}

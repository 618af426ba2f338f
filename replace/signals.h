#ifndef QDL_SIGNALS_H
#define QDL_SIGNALS_H

#ifndef _WIN32
#include <signal.h>
#endif

/*
 * The signals that end a run by default, one file per platform
 * (signals_posix.cpp, signals_windows.cpp).  Caught, each runs the cleanup
 * and then ends the run as it would have; one that is ignored, or that a
 * host program handles, is left so.  While blocked, they wait.
 */
#ifdef _WIN32
typedef int SignalMask;
#else
typedef sigset_t SignalMask;
#endif

/* Called with the signals blocked, so that none arrives while the handlers go in. */
void catch_ending_signals(void (*cleanup)(void));
void block_ending_signals(SignalMask *saved);
void restore_ending_signals(const SignalMask *saved);

#endif

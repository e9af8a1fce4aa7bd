// Signal handling: fatal signals end the program; terminal interrupt and
// termination requests are served between frames; the monitor's abort hook.
#pragma once

void signals_init(int do_core_dumps);
void signals_abort_set(void);
void signals_abort_unset(void);

// Serves a pending SIGINT/SIGTERM/SIGHUP/SIGQUIT: logs "Received signal %d."
// and ends the program through exit(-1), so the shutdown runs. Returns 0
// when nothing is pending. Called once per frame by speed control.
int signals_poll(void);
// The pending request's signal number, or 0.
int signals_exit_requested(void);
// The orderly shutdown has begun: repeated requests are ignored for 2 s from now.
void signals_shutdown_started(void);

// Stop signals: SIGINT, SIGTERM and SIGHUP end a run cleanly, through the same stop hooks as
// any other stop, with exit status 128 + the signal's number.
//
// How it works (the design, so that no clean-up ever runs inside a signal handler):
//   - HandleStopSignals, called by the program's main before any thread starts, blocks the
//     three signals in the calling thread, so every thread started later has them blocked too,
//     and starts one watcher thread that waits for them with sigwait.
//   - On the first signal the watcher records it (StopSignal answers it from then on) and calls
//     every listener (OnStopSignal) on its own thread: a module ends its child processes there
//     (ssh, rsync), so a thread waiting for one of them goes on.
//   - The program's main thread acts on the record at safe points only (StopIfSignalled):
//     between the files a copy pours, in a lock wait, between a fleet line's steps, at each
//     step and mode change of the runtime. There it stops through utils::StopBySignal: every
//     stop hook runs (staged files are removed, masters are told to exit, private folders are
//     removed) and the process exits with 128 + N. A batch of renames is never cut short: the
//     safe points lie between batches.
//   - A second stop signal, during the clean-up or before it began, ends the process at once
//     (_exit with 128 + its number); the next run removes what was left.
//   - A signal that arrives once the run has returned from its work still sets the exit status
//     (the exit handlers run as usual, then the status is 128 + N).
// Without HandleStopSignals (the tests of a package) nothing of this is active: StopSignal
// stays 0 and the signals keep their default actions.
#pragma once

#include <functional>

namespace utils {

// Installs the handling for the whole process. Call once, from main, before any thread starts.
void HandleStopSignals();

// The first stop signal received (SIGINT, SIGTERM or SIGHUP), or 0. Safe from any thread.
int StopSignal();

// On the main thread, at a point where stopping leaves nothing half done: when a stop signal
// was received, stops the program through StopBySignal. Otherwise returns at once.
void StopIfSignalled();

// Adds listener, called once on the watcher's thread when the first stop signal arrives (after
// StopSignal answers it). It must not stop the program; it may take locks and signal processes.
void OnStopSignal(std::function<void()> listener);

// The signal's name as the log says it: "SIGINT", "SIGTERM", "SIGHUP" ("signal N" otherwise).
const char* StopSignalName(int signal);

}  // namespace utils

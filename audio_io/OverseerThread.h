#pragma once
// "OverseerThread": owns the life of every sound device. Ten times a second it
// advances the connection through its enable and disable states, runs the
// routes' release and attach passes, feeds every device's watchdog, deletes
// devices nobody uses, closes devices that must close, opens devices that
// should be open (with the reopen back-off), commits the devices' pending
// settings and starts opened streams. It initialises PortAudio before anything
// else of the layer runs and terminates it at the end.

class SCManager;

/// The thread body: start, ticks until SCManager::stopFlag, end.
void overseerThread(SCManager& manager);

/// Start of the thread: initialises PortAudio and signals startedSemaphore.
void overseerStart(SCManager& manager);
/// One tick (without the wait). False when a step failed ("OverseerThread" is
/// then the last-activity text and the tick semaphore is not signalled).
bool overseerTick(SCManager& manager);
/// End of the thread: a last watchdog and deletion pass under the connection
/// lock, then PortAudio is terminated and the ended flag set.
void overseerFinish(SCManager& manager);

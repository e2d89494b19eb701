// Ctrl-C, SIGTERM, Ctrl-Break or the console closed while files move: the
// library is asked to stop the transfer, which then removes what it started.
#pragma once

// Starts the watch; call it before the transfer starts any thread. true on success.
bool watch_interrupts();
// 0 while no interrupt has come. Otherwise says that the tool was
// interrupted and gives the status to exit with (130 for Ctrl-C / SIGINT,
// 143 for SIGTERM / the console closed).
int interrupted_exit();

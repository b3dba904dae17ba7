// The player's clock and its stop requests: Ctrl+C and SIGTERM on a POSIX system, the console's
// Ctrl+C, Ctrl+Break and close on Windows (SetConsoleCtrlHandler). A request ends the wait between
// two passes early. One source per platform (posix/, windows/).
#pragma once

// Starts counting stop requests.
void PlayerInstallStopRequests();
// How many stop requests came since PlayerInstallStopRequests.
int PlayerStopRequests();
// Says that the player has done what the requests asked (its fade heard, its sounds gone): a request
// that ends the process once it is answered (the console's close on Windows) is answered now.
void PlayerStopRequestsServed();
// Seconds on a monotonic clock.
double PlayerMonotonicSeconds();
// Waits until PlayerMonotonicSeconds() reaches `dDeadline`, or less when a stop request comes.
void PlayerWaitUntil(double dDeadline);

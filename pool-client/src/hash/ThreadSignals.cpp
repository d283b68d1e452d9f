#include "hash/ThreadSignals.h"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace CryptoNight {

bool blockAsyncSignals()
{
    sigset_t set;
    sigfillset(&set);
    // Faults raised by the thread itself stay deliverable: blocking them would not stop them,
    // only turn a diagnosable crash into an undiagnosable one.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        sigdelset(&set, sig);
    }
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

} // namespace CryptoNight

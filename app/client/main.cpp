// The Orvanta desktop client.

#include "MainWindow.h"
#include "Startup.h"

#include <signal.h>
#include <sys/stat.h>

int main(int argc, char* argv[])
{
    // Whatever the session's umask, what the client creates belongs to its user alone.
    ::umask(077);
    // Past a file-size limit a write fails as on a full disk, and the writers keep the old file.
    ::signal(SIGXFSZ, SIG_IGN);
    return Orvanta::runClient(argc, argv, [] { return std::make_unique<Orvanta::MainWindow>(); });
}

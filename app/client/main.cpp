// The Orvanta desktop client.

#include "MainWindow.h"
#include "Startup.h"

int main(int argc, char* argv[])
{
    return Orvanta::runClient(argc, argv, [] { return std::make_unique<Orvanta::MainWindow>(); });
}

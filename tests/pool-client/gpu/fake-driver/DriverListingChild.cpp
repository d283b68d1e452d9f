// The listing child of the driver tests: as the client's own, but over every platform and device
// type, so the software platform's processor device is listed too.

#include "gpu/DriverCheck.h"
#include "gpu/opencl/OpenCLSelection.h"

int main(int argc, char** argv)
{
    DriverCheck::Driver driver;
    if (argc != 2 || !DriverCheck::driverFromWord(argv[1], driver))
        return 2;
    OpenCLSelection::widenForTests(true);
    return DriverCheck::listInThisProcess(driver, DriverCheck::ListingDescriptor);
}

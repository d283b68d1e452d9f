#include "OpenCLTestSelection.h"
#include "gpu/opencl/OpenCLErrors.h"
#include "gpu/opencl/OpenCLObject.h"
#include "gpu/opencl/OpenCLSelection.h"

#include <gtest/gtest.h>

#include <utility>

TEST(OpenCLErrors, NamesEveryAssignedCodeAndNothingElse)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "CL_SUCCESS"},
        {-1, "CL_DEVICE_NOT_FOUND"},
        {-4, "CL_MEM_OBJECT_ALLOCATION_FAILURE"},
        {-11, "CL_BUILD_PROGRAM_FAILURE"},
        {-19, "CL_KERNEL_ARG_INFO_NOT_AVAILABLE"},
        {-20, "UNKNOWN_ERROR"},
        {-25, "UNKNOWN_ERROR"},
        {-29, "UNKNOWN_ERROR"},
        {-30, "CL_INVALID_VALUE"},
        {-46, "CL_INVALID_KERNEL_NAME"},
        {-54, "CL_INVALID_WORK_GROUP_SIZE"},
        {-70, "CL_INVALID_DEVICE_QUEUE"},
        {-71, "UNKNOWN_ERROR"},
        {INT32_MIN, "UNKNOWN_ERROR"},
        {1, "UNKNOWN_ERROR"},
        {5, "UNKNOWN_ERROR"},
        {INT32_MAX, "UNKNOWN_ERROR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openclErrorName(c.first), c.second) << c.first;
    }
}

TEST(OpenCLSelection, TestsWidenTheSelectionOnlyWhileTheyAskForIt)
{
    const OpenCLDeviceFilter program = OpenCLSelection::deviceFilter();
    EXPECT_EQ(program.platformNameContains, "AMD");
    EXPECT_EQ(program.deviceType, static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU));
    EXPECT_EQ(OpenCLSelection::buildPollInterval().count(), 1000);
    {
        OpenCLTestSelection wide;
        EXPECT_EQ(OpenCLSelection::deviceFilter().deviceType, static_cast<cl_device_type>(CL_DEVICE_TYPE_ALL));
        EXPECT_FALSE(wide.devices().empty()) << "PoCL's processor device is missing (pocl-opencl-icd)";
    }
    EXPECT_EQ(OpenCLSelection::deviceFilter().platformNameContains, "AMD");
    EXPECT_EQ(OpenCLSelection::buildPollInterval().count(), 1000);
}

TEST(OpenCLObject, EveryHeldObjectIsCountedAndGivenBack)
{
    OpenCLTestSelection wide;
    const auto devices = wide.devices();
    ASSERT_FALSE(devices.empty());
    cl_device_id device = devices[0].deviceId;
    const size_t before = OpenCLObjects::live();

    cl_int error = CL_SUCCESS;
    OpenCLContext context(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    OpenCLBuffer first(clCreateBuffer(context.get(), CL_MEM_READ_WRITE, 64, nullptr, &error));
    OpenCLBuffer second(clCreateBuffer(context.get(), CL_MEM_READ_WRITE, 64, nullptr, &error));
    EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Context), 1u);
    EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Buffer), 2u);

    // A move hands the reference over without giving it back; an assignment gives back the old one.
    OpenCLBuffer moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Buffer), 2u);
    second = std::move(moved);
    EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Buffer), 1u);
    cl_uint references = 0;
    ASSERT_EQ(clGetMemObjectInfo(second.get(), CL_MEM_REFERENCE_COUNT, sizeof(references), &references, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(references, 1u);

    second.reset();
    context.reset();
    EXPECT_EQ(OpenCLObjects::live(), before);
    OpenCLBuffer none(nullptr);
    EXPECT_EQ(OpenCLObjects::live(), before);
}

/* Preloaded into the client by amd_starts.sh: the software OpenCL platform (PoCL) presents itself
   as an AMD platform whose processor device is a GPU, so the client lists it and its graphics
   side starts on it as on an AMD card. Everything else goes to the real loader. */
#define _GNU_SOURCE
#include <CL/cl.h>
#include <dlfcn.h>
#include <string.h>

static cl_int answerText(const char* text, size_t size, void* value, size_t* returned)
{
    const size_t length = strlen(text) + 1;
    if (returned)
        *returned = length;
    if (value) {
        if (size < length)
            return CL_INVALID_VALUE;
        memcpy(value, text, length);
    }
    return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param, size_t size,
                                                  void* value, size_t* returned)
{
    static cl_int (*real)(cl_platform_id, cl_platform_info, size_t, void*, size_t*);
    if (!real)
        real =
            (cl_int(*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*))dlsym(RTLD_NEXT, "clGetPlatformInfo");
    if (param == CL_PLATFORM_NAME)
        return answerText("AMD Accelerated Parallel Processing", size, value, returned);
    if (param == CL_PLATFORM_VENDOR)
        return answerText("Advanced Micro Devices, Inc.", size, value, returned);
    return real(platform, param, size, value, returned);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint entries,
                                               cl_device_id* devices, cl_uint* count)
{
    static cl_int (*real)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*);
    if (!real)
        real = (cl_int(*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*))dlsym(RTLD_NEXT,
                                                                                                  "clGetDeviceIDs");
    if (type & CL_DEVICE_TYPE_GPU)
        type = CL_DEVICE_TYPE_ALL;
    return real(platform, type, entries, devices, count);
}

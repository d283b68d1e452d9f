/* Preloaded into the client beside amd_presented_opencl.c by graphics_close.sh and
   failed_graphics.sh: faults of a graphics device as a user's card gives them.
   ORVANTA_SLOW_BUILD_MS: every kernel build takes that much longer (a first RandomX build on a
   slow driver), told on the standard error stream as it begins.
   ORVANTA_FAIL_CONTEXT set: no device context can be made (a driver that fails its device). */
#define _GNU_SOURCE
#include <CL/cl.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint count, const cl_device_id* devices,
                                               const char* options,
                                               void(CL_CALLBACK* notify)(cl_program, void*), void* data)
{
    static cl_int (*real)(cl_program, cl_uint, const cl_device_id*, const char*,
                          void(CL_CALLBACK*)(cl_program, void*), void*);
    if (!real)
        real = (cl_int(*)(cl_program, cl_uint, const cl_device_id*, const char*,
                          void(CL_CALLBACK*)(cl_program, void*), void*))dlsym(RTLD_NEXT, "clBuildProgram");
    const char* text = getenv("ORVANTA_SLOW_BUILD_MS");
    const long ms = text ? atol(text) : 0;
    if (ms > 0) {
        struct timeval now;
        gettimeofday(&now, NULL);
        fprintf(stderr, "kernel build held %ld ms from %ld.%03ld\n", ms, (long)now.tv_sec,
                (long)now.tv_usec / 1000);
        fflush(stderr);
        struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0) { }
    }
    return real(program, count, devices, options, notify, data);
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContext(const cl_context_properties* properties, cl_uint count,
                                                    const cl_device_id* devices,
                                                    void(CL_CALLBACK* notify)(const char*, const void*, size_t,
                                                                              void*),
                                                    void* data, cl_int* error)
{
    static cl_context (*real)(const cl_context_properties*, cl_uint, const cl_device_id*,
                              void(CL_CALLBACK*)(const char*, const void*, size_t, void*), void*, cl_int*);
    if (!real)
        real = (cl_context(*)(const cl_context_properties*, cl_uint, const cl_device_id*,
                              void(CL_CALLBACK*)(const char*, const void*, size_t, void*), void*,
                              cl_int*))dlsym(RTLD_NEXT, "clCreateContext");
    if (getenv("ORVANTA_FAIL_CONTEXT")) {
        if (error)
            *error = CL_OUT_OF_RESOURCES;
        return NULL;
    }
    return real(properties, count, devices, notify, data, error);
}

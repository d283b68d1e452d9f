// A stand-in OpenCL driver for the system loader: one platform of two GPUs. Built once per way of
// failing (FAKE_DRIVER_FAULT): it crashes in the platform or the device listing, blocks there for
// good, answers after a pause (FAKE_DRIVER_PAUSE_SECONDS), or starts a helper process that lives
// that long with the caller's descriptors, as some drivers' first call does (its number is written
// to the file FAKE_DRIVER_HELPER_FILE names, when set). For trying the client by hand, the file
// FAKE_DRIVER_CONTROL_FILE names, when set and there, says what its first call does instead:
// "crash", "pause <seconds>", or "pause-once <seconds>" (the file is removed first, so the next
// process answers at once); and, after any of those, what the process does as it ends once it has
// listed, as some drivers' teardown does ("crash-at-exit", "abort-at-exit", "hang-at-exit"), and
// "one-card" to offer only the first card. The driver's own files stay the same whatever the file
// says.

#include <CL/cl_icd.h>

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FAULT_NONE 0
#define FAULT_CRASH_PLATFORMS 1
#define FAULT_CRASH_DEVICES 2
#define FAULT_NEVER_RETURN 3
#define FAULT_HELPER 4

#ifndef FAKE_DRIVER_FAULT
#define FAKE_DRIVER_FAULT FAULT_NONE
#endif
#ifndef FAKE_DRIVER_PAUSE_SECONDS
#define FAKE_DRIVER_PAUSE_SECONDS 0
#endif

struct _cl_platform_id
{
    cl_icd_dispatch* dispatch;
};

struct _cl_device_id
{
    cl_icd_dispatch* dispatch;
    const char* name;
    cl_ulong globalMemory;
};

namespace {

cl_icd_dispatch table;
_cl_platform_id platform{&table};
_cl_device_id cards[] = {{&table, "Fake Card Alpha", 3ull << 30}, {&table, "Fake Card Beta", 5ull << 30}};

[[maybe_unused]] void crash()
{
    // As a driver's fault ends a process, whatever handler a sanitizer put in its way.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
}

[[maybe_unused]] void startHelper(unsigned seconds)
{
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::sleep(seconds);
        ::_exit(0);
    }
    const char* file = std::getenv("FAKE_DRIVER_HELPER_FILE");
    if (helper > 0 && file) {
        if (FILE* out = std::fopen(file, "w")) {
            std::fprintf(out, "%d\n", static_cast<int>(helper));
            std::fclose(out);
        }
    }
}

cl_uint cardCount = 2;

[[maybe_unused]] void crashAtExit()
{
    crash();
}

[[maybe_unused]] void abortAtExit()
{
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

[[maybe_unused]] void hangAtExit()
{
    for (;;)
        ::pause();
}

// The teardown faults are a listing process's: the client itself ends as ever.
bool listingProcess()
{
    FILE* in = std::fopen("/proc/self/cmdline", "r");
    if (!in)
        return false;
    char line[4096] = {};
    const size_t got = std::fread(line, 1, sizeof line - 1, in);
    std::fclose(in);
    for (size_t i = 0; i < got; i += std::strlen(line + i) + 1) {
        const char* word = line + i;
        const size_t length = std::strlen(word);
        const char* own = "DriverListingChild";
        if (std::strcmp(word, "--list-graphics-devices") == 0
            || (length >= std::strlen(own) && std::strcmp(word + length - std::strlen(own), own) == 0))
            return true;
    }
    return false;
}

// What the control file asks; false when there is none or its first call is asked nothing.
bool controlledCall()
{
    const char* path = std::getenv("FAKE_DRIVER_CONTROL_FILE");
    FILE* in = path ? std::fopen(path, "r") : nullptr;
    if (!in)
        return false;
    bool paused = false;
    char word[32] = {};
    while (std::fscanf(in, "%31s", word) == 1) {
        unsigned seconds = 0;
        if (std::strcmp(word, "crash") == 0) {
            crash();
        } else if (std::strcmp(word, "pause") == 0 || std::strcmp(word, "pause-once") == 0) {
            if (std::fscanf(in, "%u", &seconds) != 1)
                break;
            if (std::strcmp(word, "pause-once") == 0)
                std::remove(path);
            ::sleep(seconds);
            paused = true;
        } else if (std::strcmp(word, "crash-at-exit") == 0) {
            if (listingProcess())
                std::atexit(crashAtExit);
        } else if (std::strcmp(word, "abort-at-exit") == 0) {
            if (listingProcess())
                std::atexit(abortAtExit);
        } else if (std::strcmp(word, "hang-at-exit") == 0) {
            if (listingProcess())
                std::atexit(hangAtExit);
        } else if (std::strcmp(word, "one-card") == 0) {
            cardCount = 1;
        }
    }
    std::fclose(in);
    return paused;
}

[[maybe_unused]] void neverReturn()
{
    for (;;)
        ::pause();
}

cl_int answer(const void* value, size_t size, size_t room, void* out, size_t* needed)
{
    if (needed)
        *needed = size;
    if (out) {
        if (room < size)
            return CL_INVALID_VALUE;
        std::memcpy(out, value, size);
    }
    return CL_SUCCESS;
}

cl_int answerText(const char* text, size_t room, void* out, size_t* needed)
{
    return answer(text, std::strlen(text) + 1, room, out, needed);
}

cl_int CL_API_CALL platformInfo(cl_platform_id, cl_platform_info param, size_t room, void* out, size_t* needed)
{
    switch (param) {
    case CL_PLATFORM_NAME: return answerText("Fake AMD Platform", room, out, needed);
    case CL_PLATFORM_VENDOR: return answerText("Fake Vendor Inc.", room, out, needed);
    case CL_PLATFORM_VERSION: return answerText("OpenCL 1.2 fake", room, out, needed);
    case CL_PLATFORM_PROFILE: return answerText("FULL_PROFILE", room, out, needed);
    case CL_PLATFORM_EXTENSIONS: return answerText("cl_khr_icd", room, out, needed);
    case CL_PLATFORM_ICD_SUFFIX_KHR: return answerText("FAKE", room, out, needed);
    default: return CL_INVALID_VALUE;
    }
}

cl_int CL_API_CALL deviceIds(cl_platform_id, cl_device_type type, cl_uint entries, cl_device_id* devices,
                             cl_uint* count)
{
#if FAKE_DRIVER_FAULT == FAULT_CRASH_DEVICES
    crash();
#endif
    if ((type & CL_DEVICE_TYPE_GPU) == 0)
        return CL_DEVICE_NOT_FOUND;
    if (count)
        *count = cardCount;
    for (cl_uint i = 0; devices && i < entries && i < cardCount; ++i)
        devices[i] = &cards[i];
    return CL_SUCCESS;
}

cl_int CL_API_CALL deviceInfo(cl_device_id device, cl_device_info param, size_t room, void* out, size_t* needed)
{
    const cl_device_type gpu = CL_DEVICE_TYPE_GPU;
    switch (param) {
    case CL_DEVICE_NAME: return answerText(device->name, room, out, needed);
    case CL_DEVICE_VENDOR: return answerText("Fake Vendor Inc.", room, out, needed);
    case CL_DEVICE_VERSION: return answerText("OpenCL 1.2 fake", room, out, needed);
    case CL_DEVICE_TYPE: return answer(&gpu, sizeof gpu, room, out, needed);
    case CL_DEVICE_GLOBAL_MEM_SIZE: return answer(&device->globalMemory, sizeof(cl_ulong), room, out, needed);
    case CL_DEVICE_MAX_MEM_ALLOC_SIZE: {
        const cl_ulong quarter = device->globalMemory / 4;
        return answer(&quarter, sizeof quarter, room, out, needed);
    }
    default: return CL_INVALID_VALUE;
    }
}

} // namespace

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint entries, cl_platform_id* platforms, cl_uint* count)
{
    static const bool controlled = controlledCall();
    (void)controlled;
#if FAKE_DRIVER_FAULT == FAULT_CRASH_PLATFORMS
    crash();
#elif FAKE_DRIVER_FAULT == FAULT_NEVER_RETURN
    neverReturn();
#elif FAKE_DRIVER_FAULT == FAULT_HELPER
    static bool started = false;
    if (!started) {
        started = true;
        startHelper(FAKE_DRIVER_PAUSE_SECONDS);
    }
#endif
    if (FAKE_DRIVER_FAULT != FAULT_HELPER && FAKE_DRIVER_PAUSE_SECONDS > 0) {
        static bool paused = false;
        if (!paused) {
            paused = true;
            ::sleep(FAKE_DRIVER_PAUSE_SECONDS);
        }
    }
    table.clGetPlatformInfo = platformInfo;
    table.clGetDeviceIDs = deviceIds;
    table.clGetDeviceInfo = deviceInfo;
    if (count)
        *count = 1;
    if (platforms && entries > 0)
        platforms[0] = &platform;
    return CL_SUCCESS;
}

CL_API_ENTRY void* CL_API_CALL clGetExtensionFunctionAddress(const char* name)
{
    return std::strcmp(name, "clIcdGetPlatformIDsKHR") == 0 ? reinterpret_cast<void*>(&clIcdGetPlatformIDsKHR)
                                                            : nullptr;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id id, cl_platform_info param, size_t room, void* out,
                                                  size_t* needed)
{
    return platformInfo(id, param, room, out, needed);
}

} // extern "C"

/* Preloaded into the client by slow_disk.sh: every sync to the disk takes
   ORVANTA_SLOW_SYNC_MS (3000 by default) longer, as on a USB stick or a network home. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

/* ORVANTA_SLOW_SYNC_LOG set: each sync's file and time on the standard error stream. */
static void note(int fd)
{
    if (!getenv("ORVANTA_SLOW_SYNC_LOG"))
        return;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    target[length > 0 ? length : 0] = 0;
    struct timeval now;
    gettimeofday(&now, NULL);
    fprintf(stderr, "sync %s at %ld.%03ld\n", target, (long)now.tv_sec, (long)now.tv_usec / 1000);
}

static void delay(void)
{
    const char* text = getenv("ORVANTA_SLOW_SYNC_MS");
    const long ms = text ? atol(text) : 3000;
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) { }
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    note(fd);
    delay();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    note(fd);
    delay();
    return real(fd);
}

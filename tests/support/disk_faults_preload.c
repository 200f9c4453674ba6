// Disk faults for a program under test, loaded with LD_PRELOAD (no code of the program changes):
//   DISK_FAULT_SLOW_US=N         every link and rename call takes N microseconds longer (a slow
//                                disk's metadata updates);
//   DISK_FAULT_KILL_AT_RENAME=X  the process is killed outright when it is about to rename a
//                                file to the name X (the last part of the path), as a power cut
//                                or a closed window would end it there.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void slow(void) {
    const char* us = getenv("DISK_FAULT_SLOW_US");
    if (!us) return;
    long n = atol(us);
    struct timespec t = {n / 1000000, (n % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0) {
    }
}

static void killAtRename(const char* to) {
    const char* name = getenv("DISK_FAULT_KILL_AT_RENAME");
    if (!name || !to) return;
    const char* last = strrchr(to, '/');
    if (strcmp(last ? last + 1 : to, name) == 0) kill(getpid(), SIGKILL);
}

int renameat(int olddir, const char* from, int newdir, const char* to) {
    static int (*next)(int, const char*, int, const char*);
    if (!next) next = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    slow();
    killAtRename(to);
    return next(olddir, from, newdir, to);
}

int rename(const char* from, const char* to) {
    static int (*next)(const char*, const char*);
    if (!next) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    slow();
    killAtRename(to);
    return next(from, to);
}

int linkat(int olddir, const char* from, int newdir, const char* to, int flags) {
    static int (*next)(int, const char*, int, const char*, int);
    if (!next) next = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    slow();
    return next(olddir, from, newdir, to, flags);
}

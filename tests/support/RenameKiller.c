// A library preloaded into a program to end it with SIGKILL exactly at a rename: the program
// dies at the rename whose new path ends in $CLIPDECK_KILL_AT_RENAME, before the rename is
// done, as a crash or a power cut there would leave things. Every other rename goes on to
// the C library. Built without sanitizers: it is loaded before their runtimes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void killIfMatching(const char* target)
{
    const char* suffix = getenv("CLIPDECK_KILL_AT_RENAME");
    if (!suffix || !*suffix || !target)
        return;
    const size_t length = strlen(target), wanted = strlen(suffix);
    if (length >= wanted && strcmp(target + length - wanted, suffix) == 0)
        kill(getpid(), SIGKILL);
}

int rename(const char* from, const char* to)
{
    killIfMatching(to);
    static int (*next)(const char*, const char*);
    if (!next)
        next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return next(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    killIfMatching(to);
    static int (*next)(int, const char*, int, const char*);
    if (!next)
        next = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return next(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    killIfMatching(to);
    static int (*next)(int, const char*, int, const char*, unsigned int);
    if (!next)
        next = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return next(fromFolder, from, toFolder, to, flags);
}

// A library preloaded into a program to end it with SIGKILL exactly at a rename: the program
// dies at the rename whose new path ends in $CLIPDECK_KILL_AT_RENAME, or whose old path ends
// in $CLIPDECK_KILL_AT_RENAME_FROM (a name that moves to a new name of its own), before the
// rename is done, as a crash or a power cut there would leave things. Every other rename goes
// on to the C library. Built without sanitizers: it is loaded before their runtimes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int endsIn(const char* path, const char* variable)
{
    const char* suffix = getenv(variable);
    if (!suffix || !*suffix || !path)
        return 0;
    const size_t length = strlen(path), wanted = strlen(suffix);
    return length >= wanted && strcmp(path + length - wanted, suffix) == 0;
}

static void killIfMatching(const char* source, const char* target)
{
    if (endsIn(target, "CLIPDECK_KILL_AT_RENAME") || endsIn(source, "CLIPDECK_KILL_AT_RENAME_FROM"))
        kill(getpid(), SIGKILL);
}

int rename(const char* from, const char* to)
{
    killIfMatching(from, to);
    static int (*next)(const char*, const char*);
    if (!next)
        next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return next(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    killIfMatching(from, to);
    static int (*next)(int, const char*, int, const char*);
    if (!next)
        next = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return next(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    killIfMatching(from, to);
    static int (*next)(int, const char*, int, const char*, unsigned int);
    if (!next)
        next = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return next(fromFolder, from, toFolder, to, flags);
}

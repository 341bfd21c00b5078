// Threads named for their job, as the tools that list a program's threads show them.
#include "platform/ThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <thread>

namespace {

std::string currentName()
{
    // Larger than the 16 bytes, closing NUL included, that Linux keeps, so the cut seen is not
    // made here.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

} // namespace

TEST(ThreadName, ANameLongerThanLinuxKeepsIsCutAtFifteenBytesAndALibrarysThreadIsNamedOnce)
{
    std::string named, cut, once;
    // A thread of its own keeps the runner's name as it is, and the join makes the strings ready
    // to read.
    std::thread([&] {
        ThreadName::setCurrent("ring loader");
        named = currentName();
        ThreadName::setCurrent("a name far longer than fifteen bytes");
        cut = currentName();
        ThreadName::setCurrentOnce("render");
        ThreadName::setCurrentOnce("something else");
        once = currentName();
    }).join();
    EXPECT_EQ(named, "ring loader");
    EXPECT_EQ(cut, "a name far long");
    EXPECT_EQ(once, "render");
}

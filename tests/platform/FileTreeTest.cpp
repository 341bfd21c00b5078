// A tree removed without following any link: what a link leads to (a folder of the user's) is
// never walked, whether the link stands inside the tree or is the tree's own path.
#include "platform/FileTree.h"

#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

bool standsThere(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("the user's");
}

bool link(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

TEST(FileTree, ATreeGoesWholeAndNoLinkInItOrAtItIsEverWalked)
{
    TempFolder folder;
    const QString users = folder.file("Music");
    touch(users + "/kick.wav");
    touch(users + "/Sets/intro.wav");

    // A tree holding files, hidden ones, folders, a pipe, and links to the user's folder and
    // to one of its files.
    const QString tree = folder.file(".clipdeck-import-tree");
    touch(tree + "/Contents.xml");
    touch(tree + "/.hidden");
    touch(tree + "/Sounds/a/b/c.wav");
    makeSpecialFile(SpecialFile::NamedPipe, tree + "/Sounds/pipe");
    ASSERT_TRUE(link(users, tree + "/to-music"));
    ASSERT_TRUE(link(users + "/kick.wav", tree + "/Sounds/to-kick"));
    ASSERT_TRUE(link("nowhere", tree + "/dangling"));
    EXPECT_TRUE(FileTree::remove(tree));
    EXPECT_FALSE(standsThere(tree));

    // A link at the tree's own path goes as a link.
    const QString linked = folder.file(".clipdeck-import-link");
    ASSERT_TRUE(link(users, linked));
    EXPECT_TRUE(FileTree::isLink(linked));
    EXPECT_TRUE(FileTree::remove(linked));
    EXPECT_FALSE(standsThere(linked));

    // A plain file, and nothing at all.
    touch(folder.file("file"));
    EXPECT_TRUE(FileTree::remove(folder.file("file")));
    EXPECT_FALSE(standsThere(folder.file("file")));
    EXPECT_TRUE(FileTree::remove(folder.file("nothing")));

    EXPECT_EQ(QDir(users).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"kick.wav", "Sets"}));
    EXPECT_TRUE(QFile::exists(users + "/Sets/intro.wav"));
    EXPECT_FALSE(FileTree::isLink(users));
}

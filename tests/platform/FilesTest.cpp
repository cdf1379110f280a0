// Atomic rewrites and whole appends against real failing targets: a full tmpfs and a
// read-only bind mount (in a mount namespace of the test thread), and a kill mid-rewrite.
#include "platform/Files.h"
#include "TestMounts.h"
#include "TestSupport.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Lists the names in dir itself, not below it, in whatever order readdir gives them, so a caller
// that compares several names sorts first. A directory that cannot be opened gives an empty list.
std::vector<std::string> DotFiles(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// Follows symbolic links, so it reports on the target. A failing stat is recorded but does not end
// the test: the caller gets a zeroed struct, whose mode reads as 0.
struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

} // namespace

TEST(AtomicRewrite, KeepsAnExistingFilesModeAndOwnerAndMakesANewOnePrivate)
{
    // Giving a file to another user's ids, as the chown below does, needs root.
    ASSERT_TRUE(test::IsRoot()) << "CI runs as root";
    test::TempDir dir;
    const std::string old = dir.file("kept.htm");
    test::WriteFile(old, "old");
    // 0640 differs from the 0600 a new file gets, so finding it after the rewrite shows that the
    // mode came from the old file and not from kNewFileMode.
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    ASSERT_EQ(chown(old.c_str(), 4321, 4322), 0);
    std::string error;
    ASSERT_TRUE(plat::WriteFileAtomic(old, "new", plat::kNewFileMode, &error)) << error;
    EXPECT_EQ(test::ReadFile(old), "new");
    struct stat st = StatOf(old);
    // 07777 drops the file type bits and keeps the set-id and sticky bits along with the
    // permissions, so an extra bit of that kind would also fail.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);

    // With the mask at 0 the kernel takes no bits away, so the 0600 checked below comes from the
    // writer alone. The mask belongs to the whole process, which is why it is put back straight
    // after the write.
    const mode_t mask = umask(0);  // whatever the umask, a new file is 0600
    const std::string fresh = dir.file("fresh.tln");
    ASSERT_TRUE(plat::WriteFileAtomic(fresh, "x", plat::kNewFileMode, &error, plat::Durability::Fsync)) << error;
    umask(mask);
    EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0600u);
    EXPECT_TRUE(DotFiles(dir.path()).empty());
}

TEST(AtomicRewrite, ReplacesTheTargetOfASymbolicLinkNotTheLink)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    test::WriteFile(dir.file("real/site.tln"), "old");
    ASSERT_EQ(chmod(dir.file("real/site.tln").c_str(), 0604), 0);
    // A relative link counts from the directory the link stands in, not from the current
    // directory. Here chain.tln leads to link.tln and that to real/site.tln, so the writer has to
    // follow two steps of different kinds.
    ASSERT_EQ(symlink("real/site.tln", dir.file("link.tln").c_str()), 0);   // relative
    ASSERT_EQ(symlink(dir.file("link.tln").c_str(), dir.file("chain.tln").c_str()), 0);  // to a link
    // The directory real exists but later.tln does not, so a write through this link has to create
    // the file at the link's far end.
    ASSERT_EQ(symlink("real/later.tln", dir.file("dangling.tln").c_str()), 0);

    std::string error;
    ASSERT_TRUE(plat::WriteFileAtomic(dir.file("chain.tln"), "new", plat::kNewFileMode, &error)) << error;
    ASSERT_TRUE(plat::WriteFileAtomic(dir.file("dangling.tln"), "made", plat::kNewFileMode, &error)) << error;
    struct stat st;
    for (const char* link : {"link.tln", "chain.tln", "dangling.tln"}) {
        // lstat looks at the link itself. A rename over the link would have left a regular file
        // here, while reading through the name would still have given the new text.
        ASSERT_EQ(lstat(dir.file(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is still a link";
    }
    EXPECT_EQ(test::ReadFile(dir.file("real/site.tln")), "new");
    EXPECT_EQ(StatOf(dir.file("real/site.tln")).st_mode & 07777, 0604u);
    EXPECT_EQ(test::ReadFile(dir.file("real/later.tln")), "made");
    EXPECT_TRUE(DotFiles(dir.path()).empty());
    // Both directories are searched, since a leftover could lie beside the link or beside the real
    // file.
    EXPECT_TRUE(DotFiles(dir.file("real")).empty());
}

TEST(AtomicRewrite, ADirectoryIsNoTarget)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    std::string error;
    EXPECT_FALSE(plat::WriteFileAtomic(dir.file("d"), "x", plat::kNewFileMode, &error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

// A full disk and a read-only file system fail the rewrite; the old bytes stay, no temp is left.
TEST(AtomicRewrite, FullDiskAndReadOnlyMountFailWithTheOldFileWhole)
{
    test::TempDir dir;
    const std::string full = dir.file("full"), ro = dir.file("ro");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    test::PrivateMounts mounts;
    ASSERT_TRUE(mounts.Tmpfs(full, 64)) << mounts.error();
    const std::string old(3000, 'o');
    // Both pages must be written before their directories are made unwritable: this one before
    // FillUp takes the space, the other before ReadOnly.
    test::WriteFile(full + "/page.htm", old);
    test::WriteFile(ro + "/page.htm", old);
    ASSERT_TRUE(mounts.ReadOnly(ro)) << mounts.error();
    ASSERT_FALSE(test::FillUp(full).empty());

    // Both ways of writing must fail alike; the durability asked for may not change what is left
    // behind.
    for (auto durability : {plat::Durability::Rename, plat::Durability::Fsync}) {
        std::string error;
        EXPECT_FALSE(plat::WriteFileAtomic(full + "/page.htm", std::string(20000, 'n'), plat::kNewFileMode, &error,
                                           durability));
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(test::ReadFile(full + "/page.htm"), old);
        EXPECT_TRUE(DotFiles(full).empty());

        error.clear();
        EXPECT_FALSE(plat::WriteFileAtomic(ro + "/page.htm", "n", plat::kNewFileMode, &error, durability));
        EXPECT_NE(error.find("Read-only file system"), std::string::npos) << error;
        EXPECT_EQ(test::ReadFile(ro + "/page.htm"), old);
    }
}

// Killed in the middle of a rewrite: the target is as it was, the half-written temporary
// file is a dot-file no one else can read, and the start-up sweep removes it (and only ours).
TEST(AtomicRewrite, AKillMidRewriteLeavesAPrivateTempThatTheSweepRemoves)
{
    test::TempDir dir;
    const std::string target = dir.file("site.tln");
    test::WriteFile(target, "old config");
    // The child reports through this pipe once its write is done, so the kill lands after the
    // temporary file holds data and before anything replaces the target.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::AtomicFile f;
        // Only Open and Write are called. The child then sleeps for good, so f is never destroyed
        // and gets no chance to tidy up; SIGKILL cannot be caught either.
        bool ok = f.Open(target) && f.Write("PagerPassword=secret, half of it");
        char c = ok ? '1' : '0';
        (void)!write(ready[1], &c, 1);
        for (;;)
            pause();
    }
    // With the parent's copy of the write end closed, a child that dies early gives end of file:
    // poll returns, read yields 0 and the test fails without waiting out the ten seconds.
    close(ready[1]);
    pollfd p {ready[0], POLLIN, 0};
    char c = 0;
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Looked at only after the child is killed and reaped, so a child that could not open or write
    // its file is not left sleeping.
    ASSERT_EQ(c, '1');

    EXPECT_EQ(test::ReadFile(target), "old config");
    auto left = DotFiles(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(plat::IsTempFileName(left[0])) << left[0];
    EXPECT_EQ(StatOf(dir.file(left[0])).st_mode & 07777, 0600u);

    // Not ours: other dot-files, near names, and a temp name owned by someone else.
    test::WriteFile(dir.file(".keep"), "k");
    // Differs from a real temporary name in its tail: two characters, against the six of Zz0123 in
    // the next name. That next one has the right form and is kept because of its owner.
    test::WriteFile(dir.file(".site.tln.tlvtmp.ab"), "k");
    test::WriteFile(dir.file(".other.tlvtmp.Zz0123"), "k");
    ASSERT_EQ(chown(dir.file(".other.tlvtmp.Zz0123").c_str(), 4321, 4321), 0);
    // The same directory is given twice, once with a slash at the end, and one that does not exist
    // is given too. The result is still 1: the second pass finds nothing left to remove, and the
    // missing directory adds nothing.
    EXPECT_EQ(plat::RemoveStaleTempFiles({dir.path(), dir.path() + "/", dir.file("missing")}), 1);
    auto kept = DotFiles(dir.path());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string> {".keep", ".other.tlvtmp.Zz0123", ".site.tln.tlvtmp.ab"}));
    EXPECT_EQ(test::ReadFile(target), "old config");
}

// An append that fills the disk part-way is cut back, so the retry does not repeat it.
TEST(WholeAppend, APartWriteIsCutBackAndTheRetryLandsOnce)
{
    test::TempDir dir;
    test::PrivateMounts mounts;
    ASSERT_TRUE(mounts.Tmpfs(dir.path(), 64)) << mounts.error();
    const std::string log = dir.file("pingfail.log");
    test::WriteFile(log, "first\r\n");
    const std::string filler = test::FillUp(dir.path());
    // Leaves room for a part of the rows only. Each row takes 47 to 49 bytes, 19490 in all, so the
    // append has to run out of space after it has begun.
    ASSERT_TRUE(test::FreeFromFiller(filler, 8192));
    std::string rows;
    for (int i = 0; i < 400; ++i)
        rows += "row " + std::to_string(i) + std::string(40, ' ') + "\r\n";
    ASSERT_GT(rows.size(), 16384u);

    std::string error;
    EXPECT_FALSE(plat::AppendToFile(log, rows, &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    // Nothing of the rows may stay, not even whole ones that did fit, or the retry below would
    // write them twice.
    EXPECT_EQ(test::ReadFile(log), "first\r\n");

    ASSERT_EQ(unlink(filler.c_str()), 0);
    ASSERT_TRUE(plat::AppendToFile(log, rows, &error)) << error;
    EXPECT_EQ(test::ReadFile(log), "first\r\n" + rows);

    // A header goes only into an empty file.
    ASSERT_TRUE(plat::AppendToFile(dir.file("graph.log"), "a\n", &error, 0644, "Head\n"));
    // The file already holds "Head" and "a" by now, so the header passed here is left out.
    ASSERT_TRUE(plat::AppendToFile(dir.file("graph.log"), "b\n", &error, 0644, "Head\n"));
    EXPECT_EQ(test::ReadFile(dir.file("graph.log")), "Head\na\nb\n");
}

// Files named by settings may be anything: a FIFO nobody writes to, a directory, a file far
// larger than any configuration. Each is refused at once with its reason.
TEST(WholeRead, TakesOnlyRegularFilesUpToItsCap)
{
    test::TempDir dir;
    const std::string fifo = dir.file("config.tln");
    // A plain open of a FIFO for reading blocks until a writer comes, and none comes here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string text, error;
    // Starts as true so that the EXPECT_FALSE below holds only if the call ran and returned false.
    bool read = true;
    // The read runs under a time limit. The second function lets go a reader that is stuck on the
    // FIFO, so a failure shows as a message and not as a hang.
    ASSERT_TRUE(test::ReturnsWithin(test::ScaledMs(2000), [&] { read = plat::ReadWholeFile(fifo, text, &error); },
                                    [&] { test::ReleaseFifoReader(fifo); }))
        << "a FIFO held the read";
    EXPECT_FALSE(read);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    EXPECT_FALSE(plat::ReadWholeFile(dir.path(), text, &error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;

    const std::string big = dir.file("big.tln");
    test::WriteFile(big, std::string(4096, 'x'));
    // The cap is inclusive: 4096 bytes are refused at 4095 and accepted at 4096. A refused read
    // hands back no part of the file, so text stays empty.
    EXPECT_FALSE(plat::ReadWholeFile(big, text, &error, 4095));
    EXPECT_NE(error.find("larger than 4095 bytes"), std::string::npos) << error;
    EXPECT_TRUE(text.empty());
    ASSERT_TRUE(plat::ReadWholeFile(big, text, &error, 4096)) << error;
    EXPECT_EQ(text.size(), 4096u);
}

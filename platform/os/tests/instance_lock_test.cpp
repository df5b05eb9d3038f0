// The single-instance lock: one holder at a time, across processes, released on close or exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/os/instance_lock.h"
#include "platform/os/temp_dir.h"

namespace {

using os::InstanceLock;
using os::InstanceLockResult;

// Exercises the lock through separate InstanceLock objects, a forked child and a changed
// environment variable. Each test works in a TempDir of its own, so lock files of different tests
// never meet. Names, links and folders that could lead elsewhere are tried as well as plain
// contention.
TEST(InstanceLockTest, OneHolderAtATime) {
    os::TempDir dir("zx_lock");
    InstanceLock first;
    ASSERT_EQ(first.Acquire("Global\\Zentrix", dir.path()), InstanceLockResult::kAcquired);
    // The mutex name's backslash cannot reach the path.
    EXPECT_EQ(first.Path(), dir / "Global_Zentrix.lock");
    struct stat st;
    ASSERT_EQ(stat(first.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    InstanceLock second;
    // Both objects live in one process, so the lock must tell holders apart by object and not just
    // by process.
    EXPECT_EQ(second.Acquire("Global\\Zentrix", dir.path()), InstanceLockResult::kAlreadyRunning);
    EXPECT_FALSE(second.Held());
    // Another name is another lock.
    InstanceLock other;
    EXPECT_EQ(other.Acquire("Global\\Other", dir.path()), InstanceLockResult::kAcquired);

    first.Release();
    // The object that was refused is used again: a failed Acquire must leave it able to take the
    // lock later.
    EXPECT_EQ(second.Acquire("Global\\Zentrix", dir.path()), InstanceLockResult::kAcquired);
}

TEST(InstanceLockTest, AnotherProcessSeesTheLockUntilTheHolderExits) {
    os::TempDir dir("zx_lock");
    InstanceLock held;
    ASSERT_EQ(held.Acquire("zentrix", dir.path()), InstanceLockResult::kAcquired);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock probe;
        // The child reports through its exit code, 0 meaning it was refused. _exit runs no
        // destructors, so the child's copy of dir does not delete the folder the parent still
        // uses.
        _exit(probe.Acquire("zentrix", dir.path()) == InstanceLockResult::kAlreadyRunning ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InstanceLockTest, RefusesLinksAndMissingFolders) {
    os::TempDir dir("zx_lock");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "zentrix.lock");
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire("zentrix", dir.path()), InstanceLockResult::kFailed);
    // The link's target does not exist; its continued absence shows that Acquire did not create a
    // file through the link.
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    EXPECT_EQ(lock.Acquire("zentrix", dir / "missing"), InstanceLockResult::kFailed);
    // A name of dots cannot point at the folder or its parent.
    ASSERT_EQ(lock.Acquire("..", dir.path()), InstanceLockResult::kAcquired);
    EXPECT_EQ(std::filesystem::path(lock.Path()).parent_path(), std::filesystem::path(dir.path()));
}

TEST(InstanceLockTest, RuntimeFolderIsTheUsersOwn) {
    os::TempDir dir("zx_runtime");
    const char* saved = getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the text that getenv returned. Later, saved
    // serves only to tell a set variable from an unset one.
    const std::string restore = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(os::RuntimeFolder(), dir.path());
    // A relative value is not trusted; the private fallback folder is used.
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    const std::string fallback = os::RuntimeFolder();
    EXPECT_EQ(fallback, "/tmp/zentrix-" + std::to_string(getuid()));
    if (saved)
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

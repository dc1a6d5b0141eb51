// A test process killed in the middle of its run takes its qel-stand with
// it: a helper process starts a stand, reports the stand's pid and is then
// killed with SIGKILL (no destructor runs); the stand must end as well.
#include "StandProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

namespace qel::testing {
namespace {

TEST(StandChild, DiesWithTheProcessThatStartedIt) {
    // The state folder is the test's: the killed helper cannot remove it.
    std::string folder = (std::filesystem::temp_directory_path() / "qel-stand-orphan-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        close(report[0]);
        pid_t stand = -1;
        try {
            StandProcess process({"--test-mode"}, "127.0.0.1", folder);
            stand = process.pid();
            if (write(report[1], &stand, sizeof stand) != static_cast<ssize_t>(sizeof stand)) _exit(2);
            // Stays until killed, the stand still running.
            for (;;) pause();
        } catch (...) {
            _exit(3);
        }
    }
    close(report[1]);
    pid_t stand = -1;
    const ssize_t got = read(report[0], &stand, sizeof stand);
    close(report[0]);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof stand));
    ASSERT_GT(stand, 0);

    // A handle on the stand, taken while its parent still holds it.
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, stand, 0));
    ASSERT_GE(handle, 0) << errno;
    pollfd running{handle, POLLIN, 0};
    EXPECT_EQ(poll(&running, 1, 0), 0) << "the stand ended early";

    ASSERT_EQ(kill(helper, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The stand's end makes its handle readable; a stand left running
    // would hold the test here until its limit.
    pollfd ended{handle, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 20'000), 1) << "the stand outlived the process that started it";
    close(handle);
    if (kill(stand, 0) == 0) kill(stand, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace qel::testing

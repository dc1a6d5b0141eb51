// A writer process killed with SIGKILL in the middle of its saves and
// release records leaves every file whole: each archive reads back, the
// record file decodes, and no acknowledged record is lost.

#include "QELPrivateCloud/Library/CloudR1Library.h"

#include "SyncRun.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "TestPaths.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const std::string scope = "00112233445566778899aabbccddeeff";

// One writer, started at once and killed when told.
class Writer {
public:
    explicit Writer(const fs::path& root) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            const std::string rootText = root.string();
            ::execl(QEL_CLOUD_LIBRARY_WRITER, QEL_CLOUD_LIBRARY_WRITER, rootText.c_str(), scope.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ~Writer() {
        if (pid_ > 0) kill();
        if (out_) std::fclose(out_);
    }
    // The round of the next "done" line; 0 when the writer ended.
    long next() {
        long n = 0;
        return std::fscanf(out_, "done %ld\n", &n) == 1 ? n : 0;
    }
    bool kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
};

TEST(LibraryCrash, AKilledWriterLeavesOldOrNewFiles) {
    const fs::path root = fs::temp_directory_path() / ("qel-cloud-crash-" + std::to_string(::getpid()));
    fs::remove_all(root);
    long acknowledged = 0;
    for (int kill = 0; kill < 6; ++kill) {
        SCOPED_TRACE(kill);
        {
            Writer writer(root);
            // A few rounds more each time; the kill lands wherever the writer is.
            for (int i = 0; i < 2 + kill; ++i) {
                const long n = writer.next();
                ASSERT_GT(n, acknowledged);
                acknowledged = n;
            }
            ASSERT_TRUE(writer.kill());
        }
        asio::io_context io;
        CloudR1Library library(io.get_executor(), root, scope);
        const std::vector<CloudReleaseRecord> records = testing::runAll(io, library.releases());
        ASSERT_GE(static_cast<long>(records.size()), acknowledged);
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].at, static_cast<std::int64_t>(i + 1));
        }
        const std::vector<std::string> ids = testing::runAll(io, library.ids());
        ASSERT_GE(ids.size(), records.size());
        for (const std::string& id : ids) {
            const CloudR1Archive archive = testing::runAll(io, library.read(id));
            const long n = std::stol(id, nullptr, 16);
            ASSERT_EQ(archive.bytes.size(), 262144u);
            EXPECT_EQ(archive.bytes.front(), static_cast<std::uint8_t>(n % 251));
            EXPECT_EQ(archive.bytes.back(), static_cast<std::uint8_t>(n % 251));
        }
        acknowledged = static_cast<long>(records.size());
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace qel

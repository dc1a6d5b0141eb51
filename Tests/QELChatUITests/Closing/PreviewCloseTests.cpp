// A close(2) that fails while a copy is written: the descriptor is closed
// that once and never again (its number may already belong to a file that
// another thread opened), and nothing of the copy stays.
#include "QELChatUI/Attachments/ChatPreviewFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd);

namespace {

// While armed, the first close of a descriptor whose file name ends with
// ".part" really closes it and answers EIO; later closes of that number
// while nothing holds it are counted.
struct FailingClose {
    bool armed = false;
    int failed = -1;
    int again = 0;
};
FailingClose closing;

std::string nameOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

extern "C" int __wrap_close(int fd) {
    if (closing.failed >= 0 && fd == closing.failed) {
        // Closing the number again before anything reopened it: a second
        // close of the same descriptor.
        const int result = __real_close(fd);
        if (result != 0 && errno == EBADF) ++closing.again;
        return result;
    }
    if (closing.armed) {
        const std::string name = nameOf(fd);
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) {
            closing.armed = false;
            closing.failed = fd;
            __real_close(fd);
            errno = EIO;
            return -1;
        }
    }
    return __real_close(fd);
}

namespace qel {
namespace {

bool anyPart(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".part") return true;
    }
    return false;
}

TEST(PreviewClose, AFailedCloseIsNeverFollowedByASecondOne) {
    struct Case {
        const char* name;
        void (*write)(const std::filesystem::path& folder);
    };
    const Case cases[] = {
        {"a copy of bytes",
         [](const std::filesystem::path& folder) {
             const ChatPreviewRoot root(folder / "qel" / "QELFilePreviews");
             static_cast<void>(ChatPreviewFile::make(QByteArrayLiteral("plain"), QStringLiteral("a.txt"), root));
         }},
        {"a saved copy of a file",
         [](const std::filesystem::path& folder) {
             std::ofstream(folder / "kept.txt") << "plain";
             chatCopySaved(folder / "kept.txt", folder / "saved.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::filesystem::path folder = dir.path().toStdString();
        closing = {};
        closing.armed = true;
        try {
            c.write(folder);
            ADD_FAILURE() << "the failed close is reported";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EIO);
        }
        EXPECT_GE(closing.failed, 0) << "a close failed";
        EXPECT_EQ(closing.again, 0) << "the descriptor closed again";
        EXPECT_FALSE(anyPart(folder)) << "the partial copy is removed";
        closing = {};
    }
}

}  // namespace
}  // namespace qel

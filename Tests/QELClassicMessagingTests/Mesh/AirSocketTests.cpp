// The medium's socket takes and reaches only this user's own processes, and
// names no socket in a folder other users share.

#include "AirSocket.h"

#include "QELClassicMessaging/Mesh/Radio/MeshAirWire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qel {
namespace {

// Sets an environment variable, or removes it for nullptr, for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AirSocket, DefaultPathIsNeverShared) {
    const struct {
        const char* name;
        const char* socket;
        const char* runtime;
        std::string path;
    } cases[] = {
        {"named", "/somewhere/air.sock", "/run/user/7", "/somewhere/air.sock"},
        {"runtime folder", nullptr, "/run/user/7", "/run/user/7/qel-air.sock"},
        {"relative runtime folder", nullptr, "run/user/7", ""},
        {"neither", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment socket("QEL_AIR_SOCKET", c.socket);
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(MeshAirWire::defaultSocket(), c.path);
    }
}

TEST(AirSocket, PeerUserComesFromTheSystem) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(MeshAirWire::peerRunsAs(pair[0], ::geteuid()));
    EXPECT_FALSE(MeshAirWire::peerRunsAs(pair[0], ::geteuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);
    // Not a socket at all.
    EXPECT_FALSE(MeshAirWire::peerRunsAs(-1, ::geteuid()));
}

class AirSocketFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-air-socket-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        path_ = (root_ / "air.sock").string();
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
    std::string path_;
};

// Both ends check who is on the other side: the medium answers only this
// user's phones, and a phone joins only this user's medium.
TEST_F(AirSocketFolder, BothEndsTakeOnlyTheirOwnUser) {
    const int listener = airListen(path_);
    const unsigned self = ::geteuid();

    const int phone = airConnect(path_, self);
    ASSERT_GE(phone, 0);
    const int accepted = airAccept(listener, self);
    EXPECT_GE(accepted, 0);
    EXPECT_EQ(airAccept(listener, self), -1);  // nobody else waits

    // Seen as another user's medium, the phone does not join.
    EXPECT_EQ(airConnect(path_, self + 1), -1);
    // And another user's phone is closed unanswered.
    const int stranger = airConnect(path_, self);
    ASSERT_GE(stranger, 0);
    EXPECT_EQ(airAccept(listener, self + 1), -1);
    char byte = 0;
    EXPECT_EQ(::recv(stranger, &byte, 1, 0), 0);

    for (const int fd : {phone, accepted, stranger, listener}) ::close(fd);
}

}  // namespace
}  // namespace qel

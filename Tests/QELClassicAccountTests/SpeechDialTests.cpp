#include "QELClassicAccount/Speech/ClassicSpeechService.h"

#include "StandProcess.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <cstdlib>
#include <memory>
#include <optional>

namespace qel {
namespace {

using Reason = ClassicTranscriptProblem::Reason;
using testing::runToEnd;
using testing::StandProcess;

constexpr const char* otherPin = "sha256/QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE=";

// The system trust reads SSL_CERT_FILE: the test points it at the stand's
// CA (or at nothing) for one dial and puts it back after.
class TrustFile {
public:
    explicit TrustFile(const std::string& path) {
        if (const char* was = std::getenv("SSL_CERT_FILE")) before_ = was;
        ::setenv("SSL_CERT_FILE", path.c_str(), 1);
    }
    ~TrustFile() {
        if (before_) {
            ::setenv("SSL_CERT_FILE", before_->c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    TrustFile(const TrustFile&) = delete;
    TrustFile& operator=(const TrustFile&) = delete;

private:
    std::optional<std::string> before_;
};

// Dials the stand as the speech host; none when connected (and closed again).
std::optional<ClassicTranscriptProblem> dial(const StandProcess& stand, std::vector<std::string> pins, bool trusted) {
    asio::io_context io;
    TrustFile trust(trusted ? (stand.state() / "ca.pem").string() : (stand.state() / "absent.pem").string());
    ClassicSpeechHost host{"localhost", static_cast<std::uint16_t>(stand.port()), std::move(pins)};
    ClassicSpeechDial dialling = ClassicTranscription::dialer(host);
    std::optional<ClassicTranscriptProblem> problem;
    try {
        auto transport = runToEnd(io, [dialling]() { return dialling(); });
        transport->close();
    } catch (...) {
        problem = ClassicTranscription::connectProblem(std::current_exception());
    }
    io.restart();
    io.run_for(std::chrono::seconds(2));
    return problem;
}

TEST(SpeechDial, TheHostIsAcceptedOnlyOverTLS13WithOneOfItsPins) {
    StandProcess stand({});
    StandProcess older({"--tls12-only"});
    struct Case {
        const char* name;
        const StandProcess& host;
        std::vector<std::string> pins;
        bool trusted;
        std::optional<Reason> refusal;
    };
    const Case cases[] = {
        {"first pin", stand, {stand.pin(), otherPin}, true, std::nullopt},
        {"second pin", stand, {otherPin, stand.pin()}, true, std::nullopt},
        {"neither pin", stand, {otherPin, otherPin}, true, Reason::pin},
        {"TLS 1.2 with a matching pin", older, {older.pin(), otherPin}, true, Reason::secure},
        {"unknown CA", stand, {stand.pin(), otherPin}, false, Reason::certificate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = dial(c.host, c.pins, c.trusted);
        if (!c.refusal) {
            EXPECT_FALSE(problem) << (problem ? problem->what() : "");
        } else {
            ASSERT_TRUE(problem);
            EXPECT_EQ(*problem, ClassicTranscriptProblem(*c.refusal, false));
        }
    }
}

}  // namespace
}  // namespace qel

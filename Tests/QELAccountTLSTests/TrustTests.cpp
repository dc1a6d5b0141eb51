#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Trust.h"
#include "QELWire/Binary.h"

#include "Certificates.h"

#include <gtest/gtest.h>

#include <cmath>


namespace qel {
namespace {

using Code = AccountTLSError::Code;
using Clock = std::chrono::system_clock;

Bytes der(const std::string& pem) {
    const auto d = stand::derOf(pem);
    return Bytes(d.begin(), d.end());
}

double secondsOf(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// One CA and one leaf for "server.test", valid around now.
struct Trusted {
    stand::KeyedCertificate ca = stand::makeAuthority("trust test CA");
    Clock::time_point notBefore = Clock::from_time_t(Clock::to_time_t(Clock::now() - std::chrono::hours(1)));
    Clock::time_point notAfter = Clock::from_time_t(Clock::to_time_t(Clock::now() + std::chrono::hours(1)));
    stand::KeyedCertificate leaf = stand::issueLeaf(ca, {"server.test", "10.1.2.3"}, notBefore, notAfter);

    AccountTLSConfiguration config(std::vector<std::string> pins = {}, std::string host = "server.test",
                                   std::optional<std::string> anchors = std::nullopt) const {
        return AccountTLSConfiguration(host, 7443, AccountTLSTrust::customPEM(bytesOf(anchors.value_or(ca.certificatePEM))),
                                       std::move(pins), 5, 5, std::nullopt, false, false);
    }
    std::vector<Bytes> chain() const { return {der(leaf.certificatePEM)}; }
    double now() const { return secondsOf(Clock::now()); }
};

Code refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const AccountTLSError& e) {
        return e.code();
    }
    ADD_FAILURE() << "accepted";
    return Code::configuration;
}

std::string otherPin(char c) { return "sha256/" + Base64::encode(Bytes(32, static_cast<std::uint8_t>(c))); }

TEST(TLSTrustEvaluatorTest, WithoutPinsAnyAcceptedChainPassesAndCarriesThePin) {
    const Trusted t;
    const auto peer = TLSTrustEvaluator::evaluate(t.chain(), t.config(), t.now());
    EXPECT_EQ(peer.leafSPKIPin, stand::pinOf(t.leaf.certificatePEM));
    EXPECT_EQ(peer.leafSPKIPin.size(), 51u);
}

TEST(TLSTrustEvaluatorTest, EightPinsOfWhichOnlyTheLastMatches) {
    const Trusted t;
    std::vector<std::string> pins;
    for (char c = 'A'; c < 'A' + 7; ++c) pins.push_back(otherPin(c));
    pins.push_back(stand::pinOf(t.leaf.certificatePEM));
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), t.config(pins), t.now()));
}

TEST(TLSTrustEvaluatorTest, RefusalsByChainHostTimeAndPin) {
    const Trusted t;
    const std::string pin = stand::pinOf(t.leaf.certificatePEM);
    const std::string stranger = stand::makeAuthority("stranger").certificatePEM;
    const struct {
        const char* name;
        std::function<void()> run;
        Code expected;
    } cases[] = {
        {"other_host_even_with_its_pin",
         [&] { TLSTrustEvaluator::evaluate(t.chain(), t.config({pin}, "other.test"), t.now()); }, Code::authentication},
        {"other_address", [&] { TLSTrustEvaluator::evaluate(t.chain(), t.config({}, "10.1.2.4"), t.now()); },
         Code::authentication},
        {"anchor_not_in_chain",
         [&] { TLSTrustEvaluator::evaluate(t.chain(), t.config({pin}, "server.test", stranger), t.now()); },
         Code::authentication},
        {"system_roots_do_not_know_the_test_ca",
         [&] {
             AccountTLSConfiguration system("server.test", 7443, AccountTLSTrust::system(), {}, 5, 5, std::nullopt, false,
                                            false);
             TLSTrustEvaluator::evaluate(t.chain(), system, t.now());
         },
         Code::authentication},
        {"one_millisecond_past_the_end",
         [&] { TLSTrustEvaluator::evaluate(t.chain(), t.config(), secondsOf(t.notAfter) + 0.001); },
         Code::authentication},
        {"before_the_start", [&] { TLSTrustEvaluator::evaluate(t.chain(), t.config(), secondsOf(t.notBefore) - 1); },
         Code::authentication},
        {"far_outside_millisecond_range", [&] { TLSTrustEvaluator::evaluate(t.chain(), t.config(), 1e300); },
         Code::authentication},
        {"not_a_number", [&] { TLSTrustEvaluator::evaluate(t.chain(), t.config(), std::nan("")); },
         Code::authentication},
        {"no_leaf", [&] { TLSTrustEvaluator::evaluate({}, t.config(), t.now()); }, Code::authentication},
        {"garbage_leaf", [&] { TLSTrustEvaluator::evaluate({bytesOf("not a certificate")}, t.config(), t.now()); },
         Code::authentication},
        {"oversized_leaf", [&] { TLSTrustEvaluator::evaluate({Bytes(65537, 0x30)}, t.config(), t.now()); },
         Code::authentication},
        {"no_pin_matches", [&] { TLSTrustEvaluator::evaluate(t.chain(), t.config({otherPin('B')}), t.now()); },
         Code::pinMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.run), c.expected);
    }
}

TEST(TLSTrustEvaluatorTest, StartSecondItselfIsValid) {
    const Trusted t;
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), t.config(), secondsOf(t.notBefore)));
}

TEST(TLSTrustEvaluatorTest, AddressHostMatchesItsAddressName) {
    const Trusted t;
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), t.config({}, "10.1.2.3"), t.now()));
}

}  // namespace
}  // namespace qel

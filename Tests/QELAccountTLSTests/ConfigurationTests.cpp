/*
 * Builds account TLS configurations from tables of good and bad arguments and checks which ones
 * the constructor accepts and what it stores. A test starts from an Args whose defaults pass,
 * changes the field under test, and hands it to refused(), or to make() when stored values are
 * read back. Since the other fields stay valid, a refusal can be put down to the changed one. A
 * refusal has to be an AccountTLSError with the code configuration. The tests share no state, so
 * their order does not matter.
 */
#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Configuration.h"
#include "QELWire/Binary.h"

#include "Certificates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

using Code = AccountTLSError::Code;

// The defaults must stay an accepted configuration. If one of them became invalid, every row that
// expects a refusal would pass for the wrong reason.
struct Args {
    std::string host = "example.com";
    int port = 7443;
    AccountTLSTrust trust = AccountTLSTrust::system();
    std::vector<std::string> pins;
    double connectTimeout = 15;
    double ioTimeout = 15;
    // Absent and empty are different inputs here: nullopt is accepted, while a list with no
    // entries is refused.
    std::optional<std::vector<std::string>> alpn;
};

AccountTLSConfiguration make(const Args& a) {
    return AccountTLSConfiguration(a.host, a.port, a.trust, a.pins, a.connectTimeout, a.ioTimeout, a.alpn, false, false);
}

// Catches AccountTLSError alone, so another exception type escapes and fails the test. A wrong
// code is recorded as a failure but still counts as refused, which keeps the caller's own check
// about acceptance only.
bool refused(const Args& a) {
    try {
        make(a);
        return false;
    } catch (const AccountTLSError& e) {
        EXPECT_EQ(e.code(), Code::configuration);
        return true;
    }
}

// With n = 32 the Base64 text has 44 characters ending in one '=', so the whole pin is 7 + 44 = 51
// characters. Different fills give different digests of the same length.
std::string pinOfBytes(std::size_t n, std::uint8_t fill = 7) { return "sha256/" + Base64::encode(Bytes(n, fill)); }

TEST(AccountTLSErrorTest, RawValuesAreCaseNames) {
    EXPECT_EQ(AccountTLSError::rawValue(Code::pinMismatch), "pinMismatch");
    EXPECT_EQ(AccountTLSError::fromRawValue("protocolFailure"), Code::protocolFailure);
    EXPECT_EQ(AccountTLSError::fromRawValue("backend"), Code::backend);
    // Lookup is case-sensitive, and an unknown name gives nullopt rather than an exception.
    EXPECT_EQ(AccountTLSError::fromRawValue("Timeout"), std::nullopt);
    EXPECT_EQ(AccountTLSError::fromRawValue(""), std::nullopt);
}

TEST(AccountTLSConfigurationTest, PortsAndTimeouts) {
    const double inf = std::numeric_limits<double>::infinity();
    // Both ends of each range are inclusive: ports 1 to 65535, and 0.001 to 60 seconds for either
    // timeout. Each limit is paired with a value just outside it. NaN needs its own row because it
    // compares false with every bound, so a test such as "below minimum or above maximum" would
    // let it through.
    const struct {
        int port;
        double connect, io;
        bool ok;
    } cases[] = {
        {0, 15, 15, false},      {65536, 15, 15, false}, {1, 15, 15, true},         {65535, 15, 15, true},
        {7443, 0.001, 60, true}, {7443, 60, 0.001, true}, {7443, 0.0009, 15, false}, {7443, 60.0001, 15, false},
        {7443, inf, 15, false},  {7443, 15, std::nan(""), false}, {7443, 15, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + std::to_string(c.connect) + " " + std::to_string(c.io));
        Args a;
        a.port = c.port;
        a.connectTimeout = c.connect;
        a.ioTimeout = c.io;
        EXPECT_EQ(refused(a), !c.ok);
    }
}

TEST(AccountTLSConfigurationTest, ApplicationProtocols) {
    using List = std::vector<std::string>;
    // One to four names are accepted, each of 1 to 255 bytes. ALPN stores a name's length in a
    // single byte, so 256 could not be sent. A space or a byte outside ASCII is refused as well.
    const struct {
        const char* name;
        std::optional<List> alpn;
        bool ok;
    } cases[] = {
        {"absent", std::nullopt, true},
        {"empty", List{}, false},
        {"four", List{"a", "b", "c", "d"}, true},
        {"five", List{"a", "b", "c", "d", "e"}, false},
        {"255_bytes", List{std::string(255, 'a')}, true},
        {"256_bytes", List{std::string(256, 'a')}, false},
        {"space", List{"http 1"}, false},
        {"empty_entry", List{""}, false},
        {"non_ascii", List{"h\xC3\xA9"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args a;
        a.alpn = c.alpn;
        EXPECT_EQ(refused(a), !c.ok);
    }
}

// Letters are stored in lower case, for names and IPv6 alike. A label holds at most 63 characters
// and a name at most 253: the accepted long row is 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253, and one
// more 'd' is refused. Digits and dots that do not form a proper IPv4 address, such as "1.2.3",
// are refused and not taken as a name. An IPv4 address mapped into IPv6 is judged by the address
// inside it.
TEST(AccountTLSConfigurationTest, HostRule) {
    const struct {
        std::string host;
        // An empty string means the host is stored exactly as given, which saves repeating the
        // long generated names.
        const char* stored;  // null when refused
        bool address;
    } cases[] = {
        {"Example.COM", "example.com", false},
        {"xn--p1ai", "xn--p1ai", false},
        {"a..b", nullptr, false},
        {".a", nullptr, false},
        {"a.", nullptr, false},
        {"-a.b", nullptr, false},
        {"a-.b", nullptr, false},
        {std::string(63, 'a') + ".b", "", false},
        {std::string(64, 'a') + ".b", nullptr, false},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'), "", false},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'), nullptr, false},
        {"under_score.com", nullptr, false},
        {"", nullptr, false},
        {"ex ample.com", nullptr, false},
        {"1.2.3.4", "1.2.3.4", true},
        {"0.1.2.3", "0.1.2.3", true},
        {"223.255.255.255", "223.255.255.255", true},
        {"1.2.3", nullptr, false},
        {"1.2.3.4.5", nullptr, false},
        {"01.2.3.4", nullptr, false},
        {"256.1.1.1", nullptr, false},
        {"0.0.0.0", nullptr, false},
        {"224.0.0.1", nullptr, false},
        {"255.255.255.255", nullptr, false},
        {"1..3.4", nullptr, false},
        {"::1", "::1", true},
        {"2001:DB8::1", "2001:db8::1", true},
        {"::", nullptr, false},
        {"ff02::1", nullptr, false},
        {"fe80::1%en0", nullptr, false},
        {"[::1]", nullptr, false},
        {"::ffff:224.0.0.1", nullptr, false},
        {"::ffff:0.0.0.0", nullptr, false},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        Args a;
        a.host = c.host;
        if (c.stored == nullptr) {
            EXPECT_TRUE(refused(a));
            continue;
        }
        const auto config = make(a);
        // Looks at the first character: a terminator means the empty string, so the input itself
        // is expected.
        EXPECT_EQ(config.host(), *c.stored ? std::string(c.stored) : c.host);
        EXPECT_EQ(config.isIPAddress(), c.address);
    }
}

TEST(AccountTLSConfigurationTest, PinsMustBeCanonicalAndAtMostEight) {
    const std::string good = pinOfBytes(32);
    // The encoding of 32 bytes ends in exactly one '=', so dropping the last character removes the
    // padding and leaves the digest's characters intact.
    std::string unpadded = good;
    unpadded.pop_back();
    std::string upper = good;
    upper.replace(0, 6, "SHA256");
    // The eight and nine rows repeat one pin, so the limit counts entries and not distinct
    // digests.
    const struct {
        const char* name;
        std::vector<std::string> pins;
        bool ok;
    } cases[] = {
        {"none", {}, true},
        {"one", {good}, true},
        {"31_bytes", {pinOfBytes(31)}, false},
        {"33_bytes", {pinOfBytes(33)}, false},
        {"unpadded", {unpadded}, false},
        {"upper_prefix", {upper}, false},
        {"no_prefix", {good.substr(7)}, false},
        {"line_break", {good.substr(0, 20) + "\n" + good.substr(20)}, false},
        {"eight", std::vector<std::string>(8, good), true},
        {"nine", std::vector<std::string>(9, good), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args a;
        a.pins = c.pins;
        EXPECT_EQ(refused(a), !c.ok);
    }
    // Two different fills show that the digests keep the order of the pins and that each is
    // decoded to its raw 32 bytes.
    Args a;
    a.pins = {pinOfBytes(32, 1), pinOfBytes(32, 2)};
    const auto config = make(a);
    ASSERT_EQ(config.pinDigests().size(), 2u);
    EXPECT_EQ(config.pinDigests()[1], Bytes(32, 2));
    EXPECT_EQ(config.pins(), a.pins);
}

TEST(AccountTLSConfigurationTest, PEMAnchors) {
    const std::string first = stand::makeAuthority("first").certificatePEM;
    const std::string second = stand::makeAuthority("second").certificatePEM;
    const std::string key = stand::makeAuthority("key").keyPEM;
    std::string many;
    // Copies of one certificate count separately: 33 are refused, while 32 give 32 anchors.
    for (int k = 0; k < 33; ++k) many += first;
    std::string thirtyTwo;
    for (int k = 0; k < 32; ++k) thirtyTwo += first;
    std::string noEnd = first.substr(0, first.find("-----END"));
    std::string high = first;
    // Puts the byte at the start of the first body line, just after the BEGIN line's newline.
    high.insert(high.find('\n') + 1, "\x80");
    std::string badBase64 = first;
    // The newline found ends the BEGIN line, so an offset of 3 is the third character of the
    // Base64 body, and '*' is outside that alphabet.
    badBase64[first.find('\n') + 3] = '*';
    // No anchor count means the bundle must be refused. Blank lines may separate certificates, but
    // other text before or between them spoils the whole bundle, and at least one certificate is
    // required.
    const struct {
        const char* name;
        std::string pem;
        std::optional<std::size_t> anchors;
    } cases[] = {
        {"one", first, 1},
        {"two_with_blank_lines", first + "\n\n\r\n" + second, 2},
        {"thirty_two", thirtyTwo, 32},
        {"thirty_three", many, std::nullopt},
        {"prose_before", "my CA\n" + first, std::nullopt},
        {"text_between", first + "x\n" + second, std::nullopt},
        {"private_key", key, std::nullopt},
        {"missing_end", noEnd, std::nullopt},
        {"high_byte", high, std::nullopt},
        {"bad_base64", badBase64, std::nullopt},
        {"whitespace_only", " \n\t\r\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args a;
        a.trust = AccountTLSTrust::customPEM(bytesOf(c.pem));
        if (!c.anchors) {
            EXPECT_TRUE(refused(a));
            continue;
        }
        const auto config = make(a);
        ASSERT_TRUE(config.anchors().has_value());
        EXPECT_EQ(config.anchors()->size(), *c.anchors);
    }
    Args a;
    a.trust = AccountTLSTrust::customPEM(bytesOf(first + second));
    const auto config = make(a);
    // Anchors are held as DER in bundle order, so index 1 must be the second certificate byte for
    // byte.
    const auto secondDER = stand::derOf(second);
    EXPECT_EQ(config.anchors()->at(1), Bytes(secondDER.begin(), secondDER.end()));
    // System trust leaves the anchors absent, which is not the same as an empty list.
    EXPECT_FALSE(make(Args{}).anchors().has_value());
}

}  // namespace
}  // namespace qel

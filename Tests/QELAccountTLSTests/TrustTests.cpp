/*
 * Hands certificate chains to TLSTrustEvaluator::evaluate() and checks which are accepted for a
 * given configuration and moment, without any network. Trusted supplies a CA, a leaf and matching
 * arguments; a test varies one of them and refusal() turns the error into its code. leafNamed()
 * builds leaves through OpenSSL where the names inside must be chosen exactly. The test of system
 * roots changes an environment variable of the whole process and restores it at its end, so it
 * must not overlap with other code that reads the roots.
 */
#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Trust.h"
#include "QELWire/Binary.h"

#include "Certificates.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace qel {
namespace {

using Code = AccountTLSError::Code;
using Clock = std::chrono::system_clock;

Bytes der(const std::string& pem) {
    const auto d = stand::derOf(pem);
    return Bytes(d.begin(), d.end());
}

// The evaluator takes its moment as seconds in a double, so fractions survive and a test can step
// one millisecond past a limit.
double secondsOf(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// One CA and one leaf for "server.test", valid around now.
struct Trusted {
    // Member order matters: initialisers run in declaration order, and the leaf is issued from the
    // CA and the two times above it.
    stand::KeyedCertificate ca = stand::makeAuthority("trust test CA");
    // Going through time_t brings the limit to a whole second, the resolution of certificate
    // times. The tests at the exact start and just past the end rely on the leaf carrying
    // precisely these values.
    Clock::time_point notBefore = Clock::from_time_t(Clock::to_time_t(Clock::now() - std::chrono::hours(1)));
    Clock::time_point notAfter = Clock::from_time_t(Clock::to_time_t(Clock::now() + std::chrono::hours(1)));
    stand::KeyedCertificate leaf = stand::issueLeaf(ca, {"server.test", "10.1.2.3"}, notBefore, notAfter);

    // Given anchors replace the CA. With no arguments the configuration matches the leaf in every
    // respect, so a refusal comes from what the caller changed.
    AccountTLSConfiguration config(std::vector<std::string> pins = {}, std::string host = "server.test",
                                   std::optional<std::string> anchors = std::nullopt) const {
        return AccountTLSConfiguration(host, 7443, AccountTLSTrust::customPEM(bytesOf(anchors.value_or(ca.certificatePEM))),
                                       std::move(pins), 5, 5, std::nullopt, false, false);
    }
    // Holds the leaf alone. The CA is found through the configuration's anchors and not through
    // what the server sends.
    std::vector<Bytes> chain() const { return {der(leaf.certificatePEM)}; }
    double now() const { return secondsOf(Clock::now()); }
};

Code refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const AccountTLSError& e) {
        return e.code();
    }
    // Reached when nothing was thrown. The code returned next is one that no test here expects, so
    // the comparison fails as well.
    ADD_FAILURE() << "accepted";
    return Code::configuration;
}

// Repeats one byte 32 times, which gives a well-formed pin that the configuration accepts but the
// leaf's key does not match.
std::string otherPin(char c) { return "sha256/" + Base64::encode(Bytes(32, static_cast<std::uint8_t>(c))); }

// A server leaf signed by `ca` whose subject's common name is `commonName`
// and whose subject alternative names are `alt` in OpenSSL's text form
// (none when empty), valid around now; its DER.
Bytes leafNamed(const stand::KeyedCertificate& ca, const std::string& commonName, const std::string& alt) {
    // One deleter with an overload per OpenSSL type, so each exit, including the throws below,
    // frees whatever was created.
    struct Free {
        void operator()(BIO* p) const { BIO_free(p); }
        void operator()(X509* p) const { X509_free(p); }
        void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
        void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    };
    // A memory BIO reads straight from the string without copying it, so the CA's text must
    // outlive the BIO.
    std::unique_ptr<BIO, Free> certText(BIO_new_mem_buf(ca.certificatePEM.data(), static_cast<int>(ca.certificatePEM.size())));
    std::unique_ptr<X509, Free> caCert(PEM_read_bio_X509(certText.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<BIO, Free> keyText(BIO_new_mem_buf(ca.keyPEM.data(), static_cast<int>(ca.keyPEM.size())));
    std::unique_ptr<EVP_PKEY, Free> caKey(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
    // Each leaf gets a fresh key, so two leaves from this function have different pins even with
    // equal names.
    std::unique_ptr<EVP_PKEY, Free> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    std::unique_ptr<X509, Free> cert(X509_new());
    if (!caCert || !caKey || !key || !cert) throw std::runtime_error("leaf");
    // The field counts from zero: 2 means version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // The issuer must equal the CA's subject, because chain building looks up the anchor by that
    // name.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    // Offsets in seconds from the current time: valid from one hour ago to one hour ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    // The context gives OpenSSL both certificates to refer to while it parses the text form. Text
    // it cannot parse gives null, hence the throw. X509_add_ext stores a copy, so the local
    // extension is still freed here.
    auto add = [&](int nid, const std::string& value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, caCert.get(), cert.get(), nullptr, nullptr, 0);
        std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
        if (!ext || X509_add_ext(cert.get(), ext.get(), -1) != 1) throw std::runtime_error("extension");
    };
    add(NID_basic_constraints, "critical,CA:FALSE");
    add(NID_key_usage, "critical,digitalSignature");
    add(NID_ext_key_usage, "serverAuth");
    // An empty text leaves the extension out altogether, which is different from adding one
    // without names.
    if (!alt.empty()) add(NID_subject_alt_name, alt);
    // Signing comes last because the signature covers every field and extension set before it. The
    // call returns the signature's size, so zero or less is a failure.
    if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0) throw std::runtime_error("sign");
    // With a null pointer i2d_X509 allocates the buffer itself. Its bytes are copied out and the
    // buffer is then released with OpenSSL's own function.
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert.get(), &out);
    Bytes der(out, out + n);
    OPENSSL_free(out);
    return der;
}

TEST(TLSTrustEvaluatorTest, WithoutPinsAnyAcceptedChainPassesAndCarriesThePin) {
    const Trusted t;
    const auto peer = TLSTrustEvaluator::evaluate(t.chain(), t.config(), t.now());
    EXPECT_EQ(peer.leafSPKIPin, stand::pinOf(t.leaf.certificatePEM));
    // "sha256/" has 7 characters and the Base64 of a 32-byte digest has 44, which makes 51.
    EXPECT_EQ(peer.leafSPKIPin.size(), 51u);
}

TEST(TLSTrustEvaluatorTest, EightPinsOfWhichOnlyTheLastMatches) {
    const Trusted t;
    std::vector<std::string> pins;
    // Seven pins from 'A' to 'G' plus the real one make eight, the most a configuration takes. The
    // match in last place shows that the search does not stop early.
    for (char c = 'A'; c < 'A' + 7; ++c) pins.push_back(otherPin(c));
    pins.push_back(stand::pinOf(t.leaf.certificatePEM));
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), t.config(pins), t.now()));
}

TEST(TLSTrustEvaluatorTest, RefusalsByChainHostTimeAndPin) {
    const Trusted t;
    const std::string pin = stand::pinOf(t.leaf.certificatePEM);
    const std::string stranger = stand::makeAuthority("stranger").certificatePEM;
    // Chain, host and time are settled regardless of pins: the first row carries the right pin and
    // still fails with authentication. Only the last row, where all else is good, gives
    // pinMismatch. 1e300 and NaN have no integer value in milliseconds, so they must be refused
    // before any conversion. The oversized leaf is 65537 bytes, one more than 65536.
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
             // Built without the test CA, so the verdict depends on the machine's own roots, which
             // do not contain a CA made during the test.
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
    // The lower limit is inclusive, while one second earlier is refused in the table above.
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), t.config(), secondsOf(t.notBefore)));
}

TEST(TLSTrustEvaluatorTest, AddressHostMatchesItsAddressName) {
    const Trusted t;
    // The leaf was issued for both "server.test" and this address, so an address host is matched
    // against the address entry.
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), t.config({}, "10.1.2.3"), t.now()));
}

// The host must be one of the leaf's DNS names: the common name of the
// subject does not stand in for them, whether the leaf names nothing else
// or only an address.
TEST(TLSTrustEvaluatorTest, CommonNameAloneDoesNotNameTheHost) {
    const Trusted t;
    const struct {
        const char* name;
        std::string alt;
    } leaves[] = {{"no alternative names", ""}, {"an address only", "IP:10.1.2.3"}};
    for (const auto& leaf : leaves) {
        SCOPED_TRACE(leaf.name);
        // The common name equals the configured host in both rows, so only the alternative names
        // can cause the refusal.
        const std::vector<Bytes> chain = {leafNamed(t.ca, "server.test", leaf.alt)};
        EXPECT_EQ(refusal([&] { TLSTrustEvaluator::evaluate(chain, t.config(), t.now()); }), Code::authentication);
    }
    // The same kind of leaf is otherwise good: it passes for what it names.
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate({leafNamed(t.ca, "server.test", "IP:10.1.2.3")}, t.config({}, "10.1.2.3"),
                                                t.now()));
    // With the DNS name present the same construction passes, so the refusals above are not due to
    // a defect in how leafNamed() builds a leaf.
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate({leafNamed(t.ca, "server.test", "DNS:server.test")}, t.config(),
                                                t.now()));
}

// The system's roots are read when the configuration is built and serve
// every later judgement, of it and of its copies.
TEST(TLSTrustEvaluatorTest, SystemRootsAreReadOncePerConfiguration) {
    const Trusted t;
    // The process id keeps test processes that run at the same time from sharing one bundle.
    const auto bundle = std::filesystem::temp_directory_path() / ("qel-roots-" + std::to_string(::getpid()) + ".pem");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any configuration reads it.
    std::ofstream(bundle) << t.ca.certificatePEM;
    const char* before = std::getenv("SSL_CERT_FILE");
    // Copied because setenv may invalidate the pointer from getenv. Keeping "unset" apart from
    // "empty" lets the end of the test restore either one exactly.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    // Has to be built after the variable is set and before the bundle is removed, since this is
    // the moment the roots are read.
    const AccountTLSConfiguration system("server.test", 7443, AccountTLSTrust::system(), {}, 5, 5, std::nullopt, false,
                                         false);
    // With the file gone, the three evaluations below can succeed only on roots already held in
    // memory.
    std::filesystem::remove(bundle);
    const AccountTLSConfiguration copy = system;
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), system, t.now()));
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), system, t.now()));
    EXPECT_NO_THROW(TLSTrustEvaluator::evaluate(t.chain(), copy, t.now()));
    // A configuration built now reads the roots as they are now.
    const AccountTLSConfiguration later("server.test", 7443, AccountTLSTrust::system(), {}, 5, 5, std::nullopt, false,
                                        false);
    // The variable still names the bundle, but the file no longer exists, so this newer
    // configuration does not know the test CA.
    EXPECT_EQ(refusal([&] { TLSTrustEvaluator::evaluate(t.chain(), later, t.now()); }), Code::authentication);
    // Setting an empty value would not undo the change: a variable that was absent before has to
    // be removed again.
    if (saved) {
        ::setenv("SSL_CERT_FILE", saved->c_str(), 1);
    } else {
        ::unsetenv("SSL_CERT_FILE");
    }
}

}  // namespace
}  // namespace qel

// The identity side of the engine: which keys make a handle, the fresh
// self-signed certificate of each handle, the certificates each end can
// export, and the P-256 key read back from a certificate.
#include "VoiceTLSSupport.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace qel::voicetest {
namespace {

// Checks which private key encodings and roles yield a voice handle, what certificate a handle
// presents, and how a P-256 public key is read back from certificate bytes. The fixture gives each
// test a crypto handle and two identities; make turns key bytes into a voice handle, and connect
// takes a client and a server through a complete handshake. Tests of exported certificates connect
// first and then ask the handles for the bytes. The helpers report failure as empty bytes, a null
// pointer or -1, so a test must rule those out before it relies on a comparison.
Bytes pkcs8Of(EVP_PKEY* key) {
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(key),
                                                                                 PKCS8_PRIV_KEY_INFO_free);
    if (!info) return {};
    int len = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
    if (len <= 0) return {};
    Bytes out(static_cast<std::size_t>(len));
    unsigned char* p = out.data();
    i2d_PKCS8_PRIV_KEY_INFO(info.get(), &p);
    return out;
}

// Takes a copy, so one good encoding can serve several damaged cases.
Bytes withByte(Bytes bytes, std::uint8_t extra) {
    bytes.push_back(extra);
    return bytes;
}

// ASN1_TIME_to_tm gives UTC fields, so timegm is needed; mktime would shift the result by the
// local time zone. An unreadable time gives -1, which falls outside the windows the test accepts.
std::int64_t secondsOf(const ASN1_TIME* t) {
    std::tm tm{};
    if (ASN1_TIME_to_tm(t, &tm) != 1) return -1;
    return static_cast<std::int64_t>(timegm(&tm));
}

Cert parse(const Bytes& der) {
    const unsigned char* p = der.data();
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // d2i_X509 stops at the end of the first certificate and moves p there, so bytes after it
    // would go unnoticed without this comparison.
    if (cert && p != der.data() + der.size()) return nullptr;
    return cert;
}

class VoiceIdentity : public ::testing::Test {
protected:
    // crypto_ has to exist before the identities are made with it. Two identities let a test
    // notice when an own and a peer certificate are swapped.
    void SetUp() override {
        crypto_.reset(qel_crypto_create());
        ASSERT_TRUE(crypto_);
        id_ = makeIdentity(crypto_.get());
        other_ = makeIdentity(crypto_.get());
    }

    // A refused key or role gives an empty Handle, which callers test as false.
    Handle make(const Bytes& key, int role) const {
        return Handle(qel_voice_new(crypto_.get(), key.data(), key.size(), role));
    }

    // A client of id_ and a server of other_ after a finished handshake.
    void connect(Handle& client, Handle& server) const {
        // One end uses the short form and the other the long form, so both encodings go through a
        // real handshake. A fatal failure here leaves only this function, so callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE.
        client = make(id_.shortForm, QEL_VOICE_CLIENT);
        server = make(other_.longForm, QEL_VOICE_SERVER);
        ASSERT_TRUE(client && server);
        VoiceEndpoint c(client.get());
        VoiceEndpoint s(server.get());
        HandshakeOutcome r = runHandshake(c, s);
        ASSERT_EQ(r.client, 1);
        ASSERT_EQ(r.server, 1);
    }

    // Zero asks for the peer's certificate and any other value for the handle's own. The buffer is
    // cut to the returned length, so results can be compared directly; failure gives an empty
    // vector.
    static Bytes certificate(qel_voice_handle* handle, int own) {
        Bytes out(QEL_VOICE_CERT_MAX);
        int n = qel_voice_certificate(handle, own, out.data(), out.size());
        if (n <= 0) return {};
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    Bytes spkiOf(const Bytes& cert) const {
        Bytes out(QEL_VOICE_SPKI_LEN);
        if (qel_voice_spki(crypto_.get(), cert.data(), cert.size(), out.data()) != 1) return {};
        return out;
    }

    Crypto crypto_;
    Identity id_;
    Identity other_;
};

TEST_F(VoiceIdentity, BothWrittenFormsMakeBothRoles) {
    for (const Bytes* key : {&id_.shortForm, &id_.longForm}) {
        for (int role : {QEL_VOICE_CLIENT, QEL_VOICE_SERVER}) {
            SCOPED_TRACE(std::to_string(key->size()) + " bytes, role " + std::to_string(role));
            EXPECT_TRUE(make(*key, role));
        }
    }
}

TEST_F(VoiceIdentity, NewRefusesKeysAndRolesItCannotUse) {
    Key p384(EVP_EC_gen("P-384"));
    Key k256(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1"));
    ASSERT_TRUE(p384 && k256);
    // A P-256 private scalar must lie between 1 and the group order minus 1, so these two values
    // sit just outside either end.
    Bytes zero(32, 0);
    Bytes order = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
                   0xff, 0xff, 0xff, 0xff, 0xff, 0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17,
                   0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};
    Bytes versionOne = id_.shortForm;
    // Offset 4 holds the PKCS#8 version: two bytes of sequence header, then the integer's tag and
    // length, then its value.
    versionOne[4] = 0x01;
    // Skipping the 26-byte header leaves the 65-byte point of the other identity, which is a valid
    // point but does not belong to this scalar.
    Bytes foreignPoint = longPkcs8(id_.scalar, ByteView(other_.spki).subspan(26));

    struct Case {
        const char* name;
        Bytes key;
        int role;
    };
    const std::vector<Case> cases = {
        {"public key of 91 bytes", id_.spki, QEL_VOICE_CLIENT},
        {"short form cut by one byte", Bytes(id_.shortForm.begin(), id_.shortForm.end() - 1), QEL_VOICE_CLIENT},
        {"short form with a trailing byte", withByte(id_.shortForm, 0), QEL_VOICE_CLIENT},
        {"long form with a trailing byte", withByte(id_.longForm, 0), QEL_VOICE_SERVER},
        {"P-384 key", pkcs8Of(p384.get()), QEL_VOICE_CLIENT},
        {"secp256k1 key", pkcs8Of(k256.get()), QEL_VOICE_CLIENT},
        {"zero scalar", shortPkcs8(zero), QEL_VOICE_CLIENT},
        {"scalar equal to the order", shortPkcs8(order), QEL_VOICE_SERVER},
        {"version 1", versionOne, QEL_VOICE_CLIENT},
        {"public point of another key", foreignPoint, QEL_VOICE_SERVER},
        {"role 2", id_.shortForm, 2},
        {"role -1", id_.shortForm, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // pkcs8Of returns empty bytes when it fails, and an empty key would be refused for the
        // wrong reason.
        ASSERT_FALSE(c.key.empty());
        EXPECT_FALSE(make(c.key, c.role));
        // OpenSSL keeps its error queue per thread, and an entry left by a refusal could be taken
        // for the failure of a later call.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    EXPECT_EQ(qel_voice_new(nullptr, id_.shortForm.data(), id_.shortForm.size(), 0), nullptr);
    // 67 is the real length of the short form, so the null pointer is the only thing wrong.
    EXPECT_EQ(qel_voice_new(crypto_.get(), nullptr, 67, 0), nullptr);
    qel_voice_free(nullptr);
}

// Any changed bit outside the scalar breaks the short form; in the long form
// a changed scalar no longer matches the point, so every bit counts.
TEST_F(VoiceIdentity, NewRefusesEveryDamagedByteOfTheWrittenForms) {
    // The short form is 35 bytes of structure followed by the 32-byte scalar. The loop stops at
    // the scalar because a flipped bit there normally gives just another valid key.
    for (std::size_t i = 0; i < 35; ++i) {
        SCOPED_TRACE("short form byte " + std::to_string(i));
        Bytes key = id_.shortForm;
        key[i] ^= 0x01;
        EXPECT_FALSE(make(key, QEL_VOICE_CLIENT));
    }
    for (std::size_t i = 0; i < id_.longForm.size(); ++i) {
        SCOPED_TRACE("long form byte " + std::to_string(i));
        Bytes key = id_.longForm;
        // Flips the lowest bit of one byte on a fresh copy, so each refusal is due to that byte
        // alone.
        key[i] ^= 0x01;
        EXPECT_FALSE(make(key, QEL_VOICE_SERVER));
    }
}

TEST_F(VoiceIdentity, CertificateHasTheFixedFields) {
    // The certificates are made between the two clock readings, so their dates can be checked
    // against a narrow window instead of an exact second.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    Handle client;
    Handle server;
    ASSERT_NO_FATAL_FAILURE(connect(client, server));
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));

    struct Case {
        const char* name;
        Bytes der;
        const Bytes* spki;
    };
    const std::vector<Case> cases = {
        {"client", certificate(client.get(), 1), &id_.spki},
        {"server", certificate(server.get(), 1), &other_.spki},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cert cert = parse(c.der);
        ASSERT_TRUE(cert);
        // The version field counts from zero, so 2 means X.509 version 3.
        EXPECT_EQ(X509_get_version(cert.get()), 2);

        const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
        // OpenSSL gives a negative integer a type of its own, so the type also checks the sign.
        EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER) << "positive";
        EXPECT_GE(ASN1_STRING_length(serial), 1);
        EXPECT_LE(ASN1_STRING_length(serial), 20);
        std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(serial, nullptr), BN_free);
        ASSERT_TRUE(number);
        EXPECT_FALSE(BN_is_zero(number.get()));
        // At most 159 bits keeps the top bit of a 20-byte number clear. With 160 bits DER would
        // add a leading zero byte and the serial would take 21.
        EXPECT_LE(BN_num_bits(number.get()), 159);

        const X509_NAME* subject = X509_get_subject_name(cert.get());
        ASSERT_EQ(X509_NAME_entry_count(subject), 1);
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, 0);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
        const ASN1_STRING* cn = X509_NAME_ENTRY_get_data(entry);
        EXPECT_TRUE(ASN1_STRING_type(cn) == V_ASN1_UTF8STRING || ASN1_STRING_type(cn) == V_ASN1_PRINTABLESTRING);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(cn)),
                              static_cast<std::size_t>(ASN1_STRING_length(cn))),
                  "Messenger device");
        // Subject and issuer must be equal, as they are in a self-signed certificate.
        EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(cert.get())), 0);

        std::int64_t notBefore = secondsOf(X509_get0_notBefore(cert.get()));
        std::int64_t notAfter = secondsOf(X509_get0_notAfter(cert.get()));
        // The start lies one day (86,400 seconds) before creation and the end 3,650 days
        // (315,360,000 seconds) after it. Both count from the creation time, so the whole span is
        // 3,651 days.
        EXPECT_GE(notBefore, before - 86400);
        EXPECT_LE(notBefore, after - 86400);
        EXPECT_GE(notAfter, before + 315360000);
        EXPECT_LE(notAfter, after + 315360000);

        EXPECT_EQ(X509_get_ext_count(cert.get()), 0);
        EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_ecdsa_with_SHA256);
        EVP_PKEY* key = X509_get0_pubkey(cert.get());
        ASSERT_NE(key, nullptr);
        // This proves only that the certificate is signed by the key it carries; the comparison
        // below ties that key to the identity.
        EXPECT_EQ(X509_verify(cert.get(), key), 1) << "self-signed by the identity key";
        EXPECT_EQ(spkiOf(c.der), *c.spki);
    }
}

// Both clients use the same short form of id_, so a difference between their certificates comes
// from what each handle makes for itself.
TEST_F(VoiceIdentity, TwoHandlesOfOneKeyHaveDifferentSerials) {
    Handle a1;
    Handle b1;
    Handle a2;
    Handle b2;
    ASSERT_NO_FATAL_FAILURE(connect(a1, b1));
    ASSERT_NO_FATAL_FAILURE(connect(a2, b2));
    Cert first = parse(certificate(a1.get(), 1));
    Cert second = parse(certificate(a2.get(), 1));
    ASSERT_TRUE(first && second);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(first.get()), X509_get0_serialNumber(second.get())), 0);
    EXPECT_EQ(spkiOf(derOf(first.get())), spkiOf(derOf(second.get()))) << "the same identity key";
}

TEST_F(VoiceIdentity, EachEndExportsWhatItHas) {
    Handle client;
    Handle server;
    ASSERT_NO_FATAL_FAILURE(connect(client, server));
    // The own certificates are fetched first as reference values for what the other end should
    // hold.
    Bytes serverOwn = certificate(server.get(), 1);
    Bytes clientOwn = certificate(client.get(), 1);
    ASSERT_FALSE(serverOwn.empty());
    ASSERT_FALSE(clientOwn.empty());
    EXPECT_NE(serverOwn, clientOwn);
    EXPECT_EQ(certificate(client.get(), 0), serverOwn) << "the client holds the server's certificate";
    EXPECT_EQ(certificate(client.get(), 7), clientOwn) << "any non-zero value means own";

    Bytes out(QEL_VOICE_CERT_MAX);
    // The peer certificate is missing even though the handshake succeeded, so callers must expect
    // -1 on a connected server.
    EXPECT_EQ(qel_voice_certificate(server.get(), 0, out.data(), out.size()), -1)
        << "the server asks for no client certificate";

    const int len = static_cast<int>(clientOwn.size());
    // Tests the size limit from both sides: a buffer of exactly the needed length works, and one
    // byte less is refused.
    Bytes exact(clientOwn.size());
    EXPECT_EQ(qel_voice_certificate(client.get(), 1, exact.data(), exact.size()), len);
    EXPECT_EQ(exact, clientOwn);
    // The fill value makes even a partial write visible.
    Bytes shortBuffer(clientOwn.size() - 1, 0xaa);
    EXPECT_EQ(qel_voice_certificate(client.get(), 1, shortBuffer.data(), shortBuffer.size()), -1);
    EXPECT_EQ(shortBuffer, Bytes(clientOwn.size() - 1, 0xaa)) << "nothing written on failure";

    EXPECT_EQ(spkiOf(certificate(client.get(), 0)), other_.spki);
    EXPECT_EQ(spkiOf(clientOwn), id_.spki);
}

// A certificate with a compressed point still gives the 91-byte form.
TEST_F(VoiceIdentity, SpkiOfACompressedPointIsTheUncompressedForm) {
    Key key = makeP256Key();
    ASSERT_TRUE(key);
    Bytes expected(QEL_VOICE_SPKI_LEN);
    unsigned char* p = expected.data();
    // The expected bytes must be taken before the key is switched to compressed points, because
    // the same call then gives the shorter form.
    ASSERT_EQ(i2d_PUBKEY(key.get(), &p), QEL_VOICE_SPKI_LEN);
    ASSERT_EQ(EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                             OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED),
              1);
    // Made after the switch, so the certificate carries the compressed point.
    Cert cert = makeSelfSigned(key.get());
    ASSERT_TRUE(cert);
    Bytes der = derOf(cert.get());
    const unsigned char* q = der.data();
    Cert back(d2i_X509(nullptr, &q, static_cast<long>(der.size())));
    ASSERT_TRUE(back);
    // A compressed point has 33 bytes instead of 65, so 91 shrinks to 59. Without this check the
    // test could pass on a certificate that was never compressed.
    EXPECT_EQ(i2d_PUBKEY(X509_get0_pubkey(back.get()), nullptr), 59) << "the certificate carries 33 bytes";
    EXPECT_EQ(spkiOf(der), expected);
}

TEST_F(VoiceIdentity, SpkiRefusesWhatIsNotAnExactP256Certificate) {
    Key p256 = makeP256Key();
    Key p384(EVP_EC_gen("P-384"));
    Key ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    ASSERT_TRUE(p256 && p384 && ed);
    Cert good = makeSelfSigned(p256.get());
    Cert big = makeSelfSigned(p384.get());
    Cert edwards = makeSelfSigned(ed.get(), false);
    ASSERT_TRUE(good && big && edwards);
    Bytes der = derOf(good.get());
    // Shows that the base certificate is accepted, so the refusals of its cut and extended copies
    // are due to the change.
    ASSERT_EQ(spkiOf(der).size(), 91u) << "the undamaged certificate is read";

    // One byte above the limit, the smallest size that must be refused for its length.
    Bytes oversized(QEL_VOICE_CERT_MAX + 1, 0x30);
    struct Case {
        const char* name;
        Bytes cert;
    };
    const std::vector<Case> cases = {
        {"P-384 key", derOf(big.get())},
        {"Ed25519 key", derOf(edwards.get())},
        {"trailing byte", withByte(der, 0)},
        {"cut short", Bytes(der.begin(), der.end() - 1)},
        {"not DER", Bytes(200, 0x42)},
        {"over 16,384 bytes", oversized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill value proves that the output is cleared. The certificate export differs here:
        // it leaves a buffer that is too small untouched.
        Bytes out(QEL_VOICE_SPKI_LEN, 0xaa);
        EXPECT_EQ(qel_voice_spki(crypto_.get(), c.cert.data(), c.cert.size(), out.data()), -1);
        EXPECT_EQ(out, Bytes(QEL_VOICE_SPKI_LEN, 0)) << "cleared on failure";
        EXPECT_EQ(ERR_peek_error(), 0u);
    }

    Bytes out(QEL_VOICE_SPKI_LEN, 0xaa);
    // The output is cleared even without a crypto handle, so a caller who ignores the result finds
    // no stale key there.
    EXPECT_EQ(qel_voice_spki(nullptr, der.data(), der.size(), out.data()), -1);
    EXPECT_EQ(out, Bytes(QEL_VOICE_SPKI_LEN, 0));
    EXPECT_EQ(qel_voice_spki(crypto_.get(), nullptr, der.size(), out.data()), -1);
    EXPECT_EQ(qel_voice_spki(crypto_.get(), der.data(), 0, out.data()), -1);
    EXPECT_EQ(qel_voice_spki(crypto_.get(), der.data(), der.size(), nullptr), -1);
}

}  // namespace
}  // namespace qel::voicetest

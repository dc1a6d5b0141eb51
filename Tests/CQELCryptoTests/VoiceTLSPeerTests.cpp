// The engine against ends built with libssl directly: a peer of the same
// profile interoperates, a permissive peer ends up on the fixed profile, and
// peers that offer only other groups, suites or TLS 1.2 are refused on
// either side.
#include "VoiceTLSSupport.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <array>
#include <cstring>
#include <string>
#include <ostream>

namespace qel::voicetest {
namespace {

// Runs the engine in memory against ends built on libssl and checks who may connect and what is
// agreed. A table of peer profiles drives two parameterised tests, one with the engine as client
// and one as server; refused profiles must leave the engine failed, while accepted ones must end
// on one fixed version, group and suite and then carry data. Nothing moves by itself: each end's
// output has to be drained and fed to the other. Two further tests cover the size of the peer's
// certificate and reading after the peer has closed.
struct PeerCase {
    const char* name;
    PeerProfile profile;
    bool connects;
};

// Names the case in test listings instead of its raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// The group and suite the handshake must end on stand last in these lists, so reaching them shows
// that the engine's limits decide and not the peer's preference.
PeerProfile permissive() {
    PeerProfile p;
    p.minVersion = TLS1_2_VERSION;
    p.groups = "X25519MLKEM768:X25519:SecP256r1MLKEM768:P-256:P-384:SecP384r1MLKEM1024";
    p.suites = "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384";
    return p;
}

// Everything but the group list keeps its default, so a refusal points at the groups.
PeerProfile withGroups(const char* groups) {
    PeerProfile p;
    p.groups = groups;
    return p;
}

PeerProfile withSuites(const char* suites) {
    PeerProfile p;
    p.suites = suites;
    return p;
}

// Both version bounds are set, which pins the peer to TLS 1.2. The groups are classic ones that
// this version can use, so the peer has a workable offer and the version alone stands in the way.
PeerProfile tls12Only() {
    PeerProfile p;
    p.minVersion = TLS1_2_VERSION;
    p.maxVersion = TLS1_2_VERSION;
    p.groups = "P-384:P-256:X25519";
    return p;
}

// The names become part of the gtest test names, so each must be unique and use only letters,
// digits and underscores.
const PeerCase peerCases[] = {
    {"same_profile", PeerProfile{}, true},
    {"permissive", permissive(), true},
    {"classic_groups_only", withGroups("X25519:P-256:P-384"), false},
    {"other_hybrid_groups_only", withGroups("X25519MLKEM768:SecP256r1MLKEM768"), false},
    {"other_suites_only", withSuites("TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256"), false},
    {"tls12_only", tls12Only(), false},
};

class VoicePeer : public ::testing::TestWithParam<PeerCase> {
protected:
    void SetUp() override {
        crypto_.reset(qel_crypto_create());
        ASSERT_TRUE(crypto_);
        id_ = makeIdentity(crypto_.get());
    }

    Handle make(int role) const {
        return Handle(qel_voice_new(crypto_.get(), id_.longForm.data(), id_.longForm.size(), role));
    }

    // What the libssl end saw of a finished handshake.
    static void expectFixedProfile(SSL* peer) {
        EXPECT_EQ(SSL_version(peer), TLS1_3_VERSION);
        const char* group = SSL_get0_group_name(peer);
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(group, "SecP384r1MLKEM1024");
        // 0x1302 is TLS_AES_256_GCM_SHA384.
        EXPECT_EQ(SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(peer)), 0x1302);
        // The handshake must be a full one, not the resumption of an earlier session.
        EXPECT_EQ(SSL_session_reused(peer), 0);
    }

    // Data crosses both ways between the engine and the libssl end.
    static void expectDataBothWays(qel_voice_handle* ours, PeerEndpoint& peer, VoiceEndpoint& end) {
        const std::string up = "from the engine";
        // Writing only queues encrypted bytes inside the engine; the drain and feed that follow
        // carry them to the peer, which cannot read before that.
        ASSERT_EQ(qel_voice_write(ours, reinterpret_cast<const std::uint8_t*>(up.data()), up.size()), 1);
        Bytes wire;
        ASSERT_TRUE(end.drain(wire));
        ASSERT_TRUE(peer.feed(wire));
        std::array<char, 64> text{};
        ASSERT_EQ(SSL_read(peer.ssl(), text.data(), static_cast<int>(text.size())), static_cast<int>(up.size()));
        EXPECT_EQ(std::string(text.data(), up.size()), up);

        const std::string down = "from libssl";
        ASSERT_EQ(SSL_write(peer.ssl(), down.data(), static_cast<int>(down.size())), static_cast<int>(down.size()));
        // Emptied before reuse, so bytes of the first direction cannot travel back to the engine.
        wire.clear();
        ASSERT_TRUE(peer.drain(wire));
        ASSERT_TRUE(end.feed(wire));
        Bytes got;
        ASSERT_EQ(readUpTo(ours, down.size(), got), 1);
        EXPECT_EQ(textOf(got), down);
    }

    Crypto crypto_;
    Identity id_;
};

TEST_P(VoicePeer, EngineClientAgainstALibsslServer) {
    const PeerCase& c = GetParam();
    // True makes the libssl end the server and false the client.
    PeerEndpoint peer(true, c.profile);
    ASSERT_TRUE(peer.ready());
    Handle client = make(QEL_VOICE_CLIENT);
    ASSERT_TRUE(client);
    VoiceEndpoint end(client.get());
    // runHandshake takes the client first, so the engine's end is the first argument here and the
    // second in the server test.
    HandshakeOutcome r = runHandshake(end, peer);
    if (!c.connects) {
        EXPECT_EQ(r.client, -1);
        // The engine has to report failure, but the peer need only not succeed: it may have failed
        // too or still be waiting.
        EXPECT_NE(r.server, 1);
        std::array<std::uint8_t, 16> buf{};
        // After a failed handshake the handle must refuse data in both directions.
        EXPECT_EQ(qel_voice_write(client.get(), buf.data(), buf.size()), -1);
        EXPECT_EQ(qel_voice_read(client.get(), buf.data(), buf.size()), -1);
        return;
    }
    ASSERT_EQ(r.client, 1);
    ASSERT_EQ(r.server, 1);
    expectFixedProfile(peer.ssl());

    std::array<std::uint8_t, 64> finished{};
    std::array<std::uint8_t, 64> seen{};
    // The verify data has 48 bytes because the suite uses SHA-384. Both arrays start as zeros, so
    // comparing all 64 bytes also shows that the engine leaves the rest alone.
    ASSERT_EQ(qel_voice_finished(client.get(), finished.data()), 48);
    ASSERT_EQ(SSL_get_peer_finished(peer.ssl(), seen.data(), seen.size()), 48u);
    EXPECT_EQ(finished, seen) << "the verify data of the client's Finished";

    // A libssl server issues tickets by default; the engine reads past them.
    expectDataBothWays(client.get(), peer, end);
}

TEST_P(VoicePeer, LibsslClientAgainstTheEngineServer) {
    const PeerCase& c = GetParam();
    PeerEndpoint peer(false, c.profile);
    ASSERT_TRUE(peer.ready());
    Handle server = make(QEL_VOICE_SERVER);
    ASSERT_TRUE(server);
    VoiceEndpoint end(server.get());
    HandshakeOutcome r = runHandshake(peer, end);
    if (!c.connects) {
        EXPECT_EQ(r.server, -1);
        EXPECT_NE(r.client, 1);
        return;
    }
    ASSERT_EQ(r.client, 1);
    ASSERT_EQ(r.server, 1);
    expectFixedProfile(peer.ssl());

    std::array<std::uint8_t, 64> finished{};
    std::array<std::uint8_t, 64> sent{};
    ASSERT_EQ(qel_voice_finished(server.get(), finished.data()), 48);
    // The peer is the client here, so its own Finished is the one to compare; in the other test it
    // was the one the peer had received. The engine thus reports the client's value in both roles.
    ASSERT_EQ(SSL_get_finished(peer.ssl(), sent.data(), sent.size()), 48u);
    EXPECT_EQ(finished, sent);
    EXPECT_NE(SSL_get0_peer_certificate(peer.ssl()), nullptr) << "the engine server shows its certificate";

    expectDataBothWays(server.get(), peer, end);
}

INSTANTIATE_TEST_SUITE_P(Profiles, VoicePeer, ::testing::ValuesIn(peerCases),
                         [](const ::testing::TestParamInfo<PeerCase>& tp) { return std::string(tp.param.name); });

// The engine takes a peer certificate list of up to 65,536 bytes and exports
// certificates of up to 16,384 bytes.
TEST(VoicePeerCertificate, SizeLimits) {
    Crypto crypto(qel_crypto_create());
    ASSERT_TRUE(crypto);
    Identity id = makeIdentity(crypto.get());
    struct Case {
        const char* name;
        std::size_t padding;
        bool connects;
        bool exported;
    };
    // 20,000 bytes of padding lie between the two limits, so the handshake succeeds but the export
    // fails; 70,000 exceed the list limit, so the handshake itself fails.
    const Case cases[] = {
        {"small", 0, true, true},
        {"over the export limit", 20000, true, false},
        {"over the peer list limit", 70000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerProfile profile;
        profile.certificatePadding = c.padding;
        PeerEndpoint peer(true, profile);
        ASSERT_TRUE(peer.ready());
        Handle client(qel_voice_new(crypto.get(), id.shortForm.data(), id.shortForm.size(), QEL_VOICE_CLIENT));
        ASSERT_TRUE(client);
        VoiceEndpoint end(client.get());
        HandshakeOutcome r = runHandshake(end, peer);
        EXPECT_EQ(r.client, c.connects ? 1 : -1);
        Bytes out(QEL_VOICE_BUFFER_MAX);
        // Asks for the peer's certificate. The answer is the same -1 whether it is too large to
        // export or the handshake failed, so the result of the handshake is checked separately.
        int n = qel_voice_certificate(client.get(), 0, out.data(), out.size());
        if (c.exported) {
            EXPECT_GT(n, 0);
            Bytes spki(QEL_VOICE_SPKI_LEN);
            // The exported bytes must be a complete P-256 certificate, not just a positive length.
            EXPECT_EQ(qel_voice_spki(crypto.get(), out.data(), static_cast<std::size_t>(n), spki.data()), 1);
        } else {
            EXPECT_EQ(n, -1);
        }
    }
}

TEST(VoicePeerClose, ReadAfterThePeerClosedFails) {
    Crypto crypto(qel_crypto_create());
    ASSERT_TRUE(crypto);
    Identity id = makeIdentity(crypto.get());
    Handle client(qel_voice_new(crypto.get(), id.shortForm.data(), id.shortForm.size(), QEL_VOICE_CLIENT));
    ASSERT_TRUE(client);
    PeerEndpoint peer(true, PeerProfile{});
    ASSERT_TRUE(peer.ready());
    VoiceEndpoint end(client.get());
    HandshakeOutcome r = runHandshake(end, peer);
    ASSERT_EQ(r.client, 1);
    ASSERT_EQ(r.server, 1);

    const std::string last = "last words";
    ASSERT_EQ(SSL_write(peer.ssl(), last.data(), static_cast<int>(last.size())), static_cast<int>(last.size()));
    // SSL_shutdown returns 0 when its own close message is sent but the peer's has not arrived,
    // which is the normal result here.
    ASSERT_GE(SSL_shutdown(peer.ssl()), 0);
    Bytes wire;
    ASSERT_TRUE(peer.drain(wire));
    // The text and the close message reach the engine together, so it must hand out the text
    // before it reports the end.
    ASSERT_TRUE(end.feed(wire));

    Bytes got;
    ASSERT_EQ(readUpTo(client.get(), last.size(), got), 1);
    EXPECT_EQ(textOf(got), last);
    std::array<std::uint8_t, 16> buf{};
    // Read twice to show that the failure lasts and is not reported just once.
    EXPECT_EQ(qel_voice_read(client.get(), buf.data(), buf.size()), -1);
    EXPECT_EQ(qel_voice_read(client.get(), buf.data(), buf.size()), -1);
}

}  // namespace
}  // namespace qel::voicetest

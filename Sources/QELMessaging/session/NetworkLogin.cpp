/*
 * Builds a signed login request from a server's greeting and checks the reply to it. The device
 * login loads its key from the store, remembers the key's id and later holds the reply against it.
 * Hence prepare must run before accepted.
 */
#include "QELMessaging/session/NetworkLogin.h"

#include "QELMessaging/core/MessagingState.h"
#include "QELWire/WireError.h"

#include <algorithm>

namespace qel {

PreparedLogin NetworkLogin::prepare(const std::string& login, const VerifiedGreeting& greeting, std::int64_t listSeq,
                                    const AccountSigningKey& signer, ByteView dev,
                                    const std::optional<std::string>& version,
                                    const std::optional<std::string>& label) {
    const std::optional<LoginVia> via = loginVia(signer.role());
    // A signer whose role has no login way is turned down before anything is built or signed.
    if (!via) throw WireError::via;
    LoginBody body(greeting.server, listSeq, greeting.challenge, greeting.nonce, greeting.tls, login, *via,
                   signer.fingerprint());
    LoginRequest built = LoginRequest::build(0, std::move(body), signer, dev, version, label, std::string(platform));
    // Both limits apply to the finished request: the body on its own and the whole line.
    if (built.body().size() > bodyLimit || !lineFits(built.line().size())) throw WireError::size;
    ChannelRequest request("login", built.channelFields(), std::nullopt);
    return PreparedLogin{std::move(request), built.body(), replyLimit, via};
}

LoginReply NetworkLogin::reply(const Reply& reply, LoginVia via, const std::optional<Bytes>& device) {
    LoginReply parsed(reply.fields, reply.body, via);
    // Compared only when both ids are present; a reply that names no device passes.
    if (device && parsed.device && *parsed.device != *device) throw WireError::key;
    return parsed;
}

SignedDeviceLogin::SignedDeviceLogin(Bytes dev, std::optional<std::string> version, std::optional<std::string> label)
    : dev_(std::move(dev)), version_(std::move(version)), label_(std::move(label)) {}

PreparedLogin SignedDeviceLogin::prepare(const std::string& account, const VerifiedGreeting& greeting,
                                         std::int64_t listSeq, DeviceKeyStore& deviceKeys) {
    // Cleared first, so that a failed key load leaves neither an old reply nor an old signer for
    // accepted to use.
    reply_.reset();
    signer_.reset();
    try {
        const DeviceKey key = deviceKeys.load(account);
        signer_ = Bytes(key.id().bytes().begin(), key.id().bytes().end());
        return NetworkLogin::prepare(account, greeting, listSeq, key, dev_, version_, label_);
    } catch (const DeviceKeyStoreError&) {
        // Passed on unchanged, because verdict halts on a missing key but backs off on other store
        // errors.
        throw;
    } catch (...) {
        // Every other failure becomes loginRequest, which verdict answers with a wait rather than
        // the next target.
        throw MessagingError(MessagingError::Code::loginRequest);
    }
}

void SignedDeviceLogin::accepted(const Reply& reply) {
    if (!signer_) throw MessagingError(MessagingError::Code::loginReply);
    try {
        reply_ = NetworkLogin::reply(reply, LoginVia::device, signer_);
    } catch (...) {
        // Any parsing or key mismatch error becomes loginReply, which isServersFault counts
        // against the server.
        throw MessagingError(MessagingError::Code::loginReply);
    }
}

}  // namespace qel

#pragma once

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELChannel/Frames.h"
#include "QELMessaging/core/MessagingSeams.h"
#include "QELServersSession/Login.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The rules every kind of login signer shares.
namespace NetworkLogin {

inline constexpr std::size_t bodyLimit = 16384;
inline constexpr std::int64_t replyLimit = 0;
inline constexpr std::string_view platform = "ios";
inline constexpr std::size_t lineRoom = 4096;

// Whether a header line of this length leaves room for the channel's own
// request number and frame (15 bytes) within 4096.
constexpr bool lineFits(std::size_t length) noexcept { return length + 15 <= lineRoom; }

// The "login" request for a verified greeting: the body carries `listSeq`,
// the client's own list, not the greeting's. WireError::via for a signer
// that is no login key, "size" for a body over 16384 bytes or a line that
// does not fit; the builders' errors pass through.
PreparedLogin prepare(const std::string& login, const VerifiedGreeting& greeting, std::int64_t listSeq,
                      const AccountSigningKey& signer, ByteView dev, const std::optional<std::string>& version,
                      const std::optional<std::string>& label);

// The reply of a login sent with `via`; WireError::key when it names a
// device other than the expected one; the reply reader's errors.
LoginReply reply(const Reply& reply, LoginVia via, const std::optional<Bytes>& device);

}  // namespace NetworkLogin

// The device login: signs with this device's own key from the key store.
// Used from the core alone.
class SignedDeviceLogin final : public DeviceLogin {
public:
    SignedDeviceLogin(Bytes dev, std::optional<std::string> version, std::optional<std::string> label);

    // A key store error passes through unchanged; every other failure is
    // MessagingError::loginRequest.
    PreparedLogin prepare(const std::string& account, const VerifiedGreeting& greeting, std::int64_t listSeq,
                          DeviceKeyStore& deviceKeys) override;
    // MessagingError::loginReply without a prepared login, for a malformed
    // reply or one naming another device.
    void accepted(const Reply& reply) override;

    const std::optional<LoginReply>& reply() const noexcept { return reply_; }
    const std::optional<Bytes>& signer() const noexcept { return signer_; }

private:
    const Bytes dev_;
    const std::optional<std::string> version_;
    const std::optional<std::string> label_;
    std::optional<LoginReply> reply_;
    std::optional<Bytes> signer_;
};

}  // namespace qel

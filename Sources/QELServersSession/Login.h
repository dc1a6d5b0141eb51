#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELAccountKeys/AccountKeys.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Keys.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class Greeting;

// The kind of key that signs a login.
enum class LoginVia { password, phrase, device };

inline constexpr std::array<LoginVia, 3> allLoginVias = {LoginVia::password, LoginVia::phrase, LoginVia::device};

std::string_view rawValue(LoginVia via) noexcept;
std::optional<LoginVia> loginVia(std::string_view rawValue) noexcept;
KeyRole role(LoginVia via) noexcept;
// The case of a login role; nothing for server, service, persona, release.
std::optional<LoginVia> loginVia(KeyRole role) noexcept;

// The signed part of a login, bound to one greeting.
class LoginBody {
public:
    // WireError::format unless the server is not empty, 0 <= seq <= 2^53-1,
    // challenge, nonce and tls are 32 bytes and the login is a signed name.
    LoginBody(std::string server, std::int64_t seq, Bytes challenge, Bytes nonce, Bytes tls, std::string login,
              LoginVia via, Fingerprint key);
    // Reads the canonical form back; WireError::format.
    explicit LoginBody(const CanonicalValue& canonical);

    // The exact key set of the canonical form.
    static const std::set<std::string, std::less<>>& fields();

    const std::string& server() const noexcept { return server_; }
    std::int64_t seq() const noexcept { return seq_; }
    const Bytes& challenge() const noexcept { return challenge_; }
    const Bytes& nonce() const noexcept { return nonce_; }
    const Bytes& tls() const noexcept { return tls_; }
    const std::string& login() const noexcept { return login_; }
    LoginVia via() const noexcept { return via_; }
    const Fingerprint& key() const noexcept { return key_; }

    CanonicalValue canonical() const;
    // The login label followed by the canonical bytes.
    Bytes message() const;

    friend bool operator==(const LoginBody&, const LoginBody&) = default;

private:
    std::string server_;
    std::int64_t seq_;
    Bytes challenge_;
    Bytes nonce_;
    Bytes tls_;
    std::string login_;
    LoginVia via_;
    Fingerprint key_;
};

// A built "login": the canonical header line, the signed envelope that is
// its body, and the login body it carries.
class LoginRequest {
public:
    static constexpr std::size_t maxLine = 4096;
    static constexpr std::size_t devLength = 16;
    // {"windows", "android", "ios"}.
    static const std::set<std::string, std::less<>>& platforms();

    // The body from a verified greeting; WireError::via for a signer whose
    // role is no login role, then the body's and the build's errors.
    static LoginRequest build(std::int64_t i, const Greeting& greeting, std::int64_t seq, std::string login,
                              const AccountSigningKey& signer, ByteView dev,
                              const std::optional<std::string>& version, const std::optional<std::string>& label,
                              const std::optional<std::string>& platform);
    // WireError::key when the signer does not match the body, "format" for
    // the request number, dev, an empty version or an unknown platform,
    // "size" for a header over maxLine; the signer's errors pass through.
    static LoginRequest build(std::int64_t i, LoginBody body, const AccountSigningKey& signer, ByteView dev,
                              const std::optional<std::string>& version, const std::optional<std::string>& label,
                              const std::optional<std::string>& platform);

    const Bytes& line() const noexcept { return line_; }
    const Bytes& body() const noexcept { return body_; }
    const LoginBody& login() const noexcept { return login_; }

    // The header's fields without "i", "t" and "blob", for a channel
    // request "login"; WireError::format when the line is not canonical.
    CanonicalValue::Object channelFields() const;

private:
    LoginRequest(Bytes line, Bytes body, LoginBody login)
        : line_(std::move(line)), body_(std::move(body)), login_(std::move(login)) {}

    Bytes line_;
    Bytes body_;
    LoginBody login_;
};

// The server's acceptance of a login.
struct LoginReply {
    // {"ok", "session", "device", "protected", "phrase_only", "heads", "wrap"}.
    static const std::set<std::string, std::less<>>& fields();
    // {"i"}.
    static const std::set<std::string, std::less<>>& frame();

    // Reads the reply header of a login sent with `via`: WireError::format
    // for any body, a foreign key, a value out of rule or a "wrap" that does
    // not fit the kind of login; "via" when the server accepted another kind.
    LoginReply(const StrictJSONObject& fields, const std::optional<Bytes>& body, LoginVia via);

    LoginVia session;
    std::optional<Bytes> device;
    bool isProtected = false;  // the reply's "protected" flag
    bool phraseOnly = false;
    std::vector<Bytes> heads;
    std::optional<Bytes> wrap;

    friend bool operator==(const LoginReply&, const LoginReply&) = default;
};

}  // namespace qel

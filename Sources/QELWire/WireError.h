#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace qel {

// The one error of the wire vocabulary, the account keys and the readers of
// signed server documents. It carries only a short reject code; any text can
// be a code, and the usual ones are the named constants below.
class WireError : public std::exception {
public:
    // The named codes; `other` stands for any code outside the table.
    enum class Code {
        format,
        size,
        signature,
        invalid,
        member,
        revoked,
        server,
        nonce,
        tls,
        challenge,
        login,
        via,
        key,
        auth,
        loginInvalid,
        backend,
        unsupported,
        forbidden,
        overflow,
        locked,
        other,
    };

    explicit WireError(std::string reject);
    explicit WireError(Code code);

    const std::string& reject() const noexcept { return reject_; }
    // The named code of reject(), or Code::other.
    Code code() const noexcept;
    // "WireError(" + reject() + ")".
    std::string description() const { return "WireError(" + reject_ + ")"; }
    const char* what() const noexcept override { return what_.c_str(); }

    // The code's text: "login_invalid" for Code::loginInvalid; empty for Code::other.
    static std::string_view text(Code code) noexcept;

    friend bool operator==(const WireError& a, const WireError& b) noexcept {
        return a.reject_ == b.reject_;
    }

    static const WireError format;
    static const WireError size;
    static const WireError signature;
    static const WireError invalid;
    static const WireError member;
    static const WireError revoked;
    static const WireError server;
    static const WireError nonce;
    static const WireError tls;
    static const WireError challenge;
    static const WireError login;
    static const WireError via;
    static const WireError key;
    static const WireError auth;
    static const WireError loginInvalid;
    static const WireError backend;
    static const WireError unsupported;
    static const WireError forbidden;
    static const WireError overflow;
    static const WireError locked;

private:
    std::string reject_;
    std::string what_;
};

inline const WireError WireError::format{Code::format};
inline const WireError WireError::size{Code::size};
inline const WireError WireError::signature{Code::signature};
inline const WireError WireError::invalid{Code::invalid};
inline const WireError WireError::member{Code::member};
inline const WireError WireError::revoked{Code::revoked};
inline const WireError WireError::server{Code::server};
inline const WireError WireError::nonce{Code::nonce};
inline const WireError WireError::tls{Code::tls};
inline const WireError WireError::challenge{Code::challenge};
inline const WireError WireError::login{Code::login};
inline const WireError WireError::via{Code::via};
inline const WireError WireError::key{Code::key};
inline const WireError WireError::auth{Code::auth};
inline const WireError WireError::loginInvalid{Code::loginInvalid};
inline const WireError WireError::backend{Code::backend};
inline const WireError WireError::unsupported{Code::unsupported};
inline const WireError WireError::forbidden{Code::forbidden};
inline const WireError WireError::overflow{Code::overflow};
inline const WireError WireError::locked{Code::locked};

}  // namespace qel

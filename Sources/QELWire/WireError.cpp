/*
 * Translates between reject texts and named codes in both directions. The switch in text() holds
 * the spellings, and code() searches namedCodes through it, so each spelling is written once.
 */
#include "QELWire/WireError.h"

#include <utility>

namespace qel {

namespace {

// Every code but `other` belongs here. A new code needs an entry here as well as its case in
// text(), or code() would report it as Code::other.
constexpr WireError::Code namedCodes[] = {
    WireError::Code::format,      WireError::Code::size,      WireError::Code::signature,
    WireError::Code::invalid,     WireError::Code::member,    WireError::Code::revoked,
    WireError::Code::server,      WireError::Code::nonce,     WireError::Code::tls,
    WireError::Code::challenge,   WireError::Code::login,     WireError::Code::via,
    WireError::Code::key,         WireError::Code::auth,      WireError::Code::loginInvalid,
    WireError::Code::backend,     WireError::Code::unsupported, WireError::Code::forbidden,
    WireError::Code::overflow,    WireError::Code::locked,
};

}  // namespace

// description() reads reject_, so reject_ must stay declared before what_: members are initialised
// in declaration order.
WireError::WireError(std::string reject) : reject_(std::move(reject)), what_(description()) {}

WireError::WireError(Code code) : WireError(std::string(text(code))) {}

std::string_view WireError::text(Code code) noexcept {
    switch (code) {
    case Code::format: return "format";
    case Code::size: return "size";
    case Code::signature: return "signature";
    case Code::invalid: return "invalid";
    case Code::member: return "member";
    case Code::revoked: return "revoked";
    case Code::server: return "server";
    case Code::nonce: return "nonce";
    case Code::tls: return "tls";
    case Code::challenge: return "challenge";
    case Code::login: return "login";
    case Code::via: return "via";
    case Code::key: return "key";
    case Code::auth: return "auth";
    case Code::loginInvalid: return "login_invalid";
    case Code::backend: return "backend";
    case Code::unsupported: return "unsupported";
    case Code::forbidden: return "forbidden";
    case Code::overflow: return "overflow";
    case Code::locked: return "locked";
    case Code::other: return "";
    }
    return "";
}

// Compares whole texts: "login_invalid" gives loginInvalid, not login. An empty reject matches no
// entry and gives other.
WireError::Code WireError::code() const noexcept {
    for (Code c : namedCodes) {
        if (text(c) == reject_) return c;
    }
    return Code::other;
}

}  // namespace qel

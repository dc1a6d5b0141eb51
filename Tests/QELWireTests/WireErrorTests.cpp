/*
 * Checks that an error built from a code and one built from its text equal the same named
 * constant, and that the text comes back through reject, description and what. The first test does
 * this for a table of constants, the second adds texts that have no code of their own, and the
 * third catches an error through its standard base class.
 */
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

TEST(WireError, NamedCodesCarryTheirTexts) {
    struct Case {
        // Refers to the named constant itself, so the checks run on the shared object and not on a
        // copy.
        const WireError& error;
        WireError::Code code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {WireError::format, WireError::Code::format, "format"},
        {WireError::size, WireError::Code::size, "size"},
        {WireError::signature, WireError::Code::signature, "signature"},
        {WireError::invalid, WireError::Code::invalid, "invalid"},
        {WireError::member, WireError::Code::member, "member"},
        {WireError::revoked, WireError::Code::revoked, "revoked"},
        {WireError::server, WireError::Code::server, "server"},
        {WireError::nonce, WireError::Code::nonce, "nonce"},
        {WireError::tls, WireError::Code::tls, "tls"},
        {WireError::challenge, WireError::Code::challenge, "challenge"},
        {WireError::login, WireError::Code::login, "login"},
        {WireError::via, WireError::Code::via, "via"},
        {WireError::key, WireError::Code::key, "key"},
        {WireError::auth, WireError::Code::auth, "auth"},
        {WireError::loginInvalid, WireError::Code::loginInvalid, "login_invalid"},
        {WireError::backend, WireError::Code::backend, "backend"},
        {WireError::unsupported, WireError::Code::unsupported, "unsupported"},
        {WireError::forbidden, WireError::Code::forbidden, "forbidden"},
        {WireError::overflow, WireError::Code::overflow, "overflow"},
        {WireError::locked, WireError::Code::locked, "locked"},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.reject(), c.text);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(WireError(std::string(c.text)), c.error);
        EXPECT_EQ(WireError(c.code), c.error);
        EXPECT_EQ(c.error.description(), "WireError(" + std::string(c.text) + ")");
        EXPECT_STREQ(c.error.what(), c.error.description().c_str());
        seen.insert(c.error.reject());
    }
    // Two codes with the same text would leave the set smaller than the table.
    EXPECT_EQ(seen.size(), cases.size());
}

TEST(WireError, ComparesByCodeOnly) {
    EXPECT_EQ(WireError("expired"), WireError("expired"));
    // Both texts map to Code::other, yet the errors differ. code() alone therefore can't tell such
    // errors apart; compare the errors or their texts.
    EXPECT_NE(WireError("expired"), WireError("pinned"));
    // Texts are matched by case, so "Format" is not the format error.
    EXPECT_NE(WireError::format, WireError("Format"));
    EXPECT_EQ(WireError("pinned").code(), WireError::Code::other);
    EXPECT_EQ(WireError::format.description(), "WireError(format)");
    // 10 characters for "WireError(", 6 for "format" and 1 for the closing bracket.
    EXPECT_EQ(WireError::format.description().size(), 17u);
    EXPECT_EQ(WireError::locked.description(), "WireError(locked)");
}

TEST(WireError, IsCaughtAsAStandardException) {
    try {
        throw WireError::signature;
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "WireError(signature)");
    }
}

}  // namespace
}  // namespace qel

/*
 * Checks two separate rules by table: how a typed login is normalised or refused, and how the
 * state of the device passcode is decided. Login cases run through one parameterised test in which
 * a null expected value stands for refusal. The passcode decision is tested first as a plain
 * function of answer and error, then through a policy that reads a shadow-format file written by
 * the test.
 */
#include "QELAccountKeys/AccountLogin.h"
#include "QELAccountKeys/PasscodeCheck.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <ostream>

namespace qel {
namespace {

struct LoginCase {
    const char* name;
    // A std::string with its own length, so that a case can hold a NUL byte.
    std::string input;
    const char* expected;  // nullptr: refused
};

// Names the case in test listings instead of its raw bytes.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class LoginRule : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginRule, Normalizes) {
    const auto& c = GetParam();
    if (c.expected == nullptr) {
        EXPECT_EQ(test::wireCode([&] { AccountLogin::normalize(c.input); }), "login_invalid");
        return;
    }
    const std::string once = AccountLogin::normalize(c.input);
    EXPECT_EQ(once, c.expected);
    // Normalising twice must change nothing, or a stored login would stop matching itself when
    // passed through again.
    EXPECT_EQ(AccountLogin::normalize(once), once);
    EXPECT_TRUE(AccountLogin::isNormal(once));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRule,
    ::testing::Values(LoginCase{"spaces around", " Alice ", "alice"}, LoginCase{"tab and line feed", "\tbob\n", "bob"},
                      LoginCase{"inner space", "ab c", nullptr},
                      LoginCase{"unit separator", "carol\x1F", "carol"},
                      LoginCase{"ideographic space", "\xE3\x80\x80" "dave", "dave"},
                      LoginCase{"no-break space", "\xC2\xA0" "erin\xC2\xA0", "erin"},
                      LoginCase{"three letters", "abc", "abc"},
                      LoginCase{"twenty letters", std::string(20, 'a'), "aaaaaaaaaaaaaaaaaaaa"},
                      LoginCase{"two letters", "ab", nullptr}, LoginCase{"21 letters", std::string(21, 'a'), nullptr},
                      LoginCase{"starts with digit", "1abc", nullptr},
                      LoginCase{"starts with underscore", "_abc", nullptr},
                      LoginCase{"underscore and digit", "a_1", "a_1"}, LoginCase{"hyphen", "ab-c", nullptr},
                      LoginCase{"full stop", "ab.c", nullptr},
                      LoginCase{"kelvin sign", "\xE2\x84\xAA" "ate", "kate"},
                      LoginCase{"dotted capital I", "\xC4\xB0van", nullptr},
                      LoginCase{"cyrillic", "\xD0\xB0\xD0\xB1\xD0\xB2", nullptr}, LoginCase{"empty", "", nullptr},
                      LoginCase{"only spaces", "   ", nullptr}, LoginCase{"not utf-8", "ab\xFF", nullptr},
                      LoginCase{"nul inside", std::string("ab\0c", 4), nullptr}),
    [](const ::testing::TestParamInfo<LoginCase>& param) {
        // Test names may hold only letters, digits and underscores and must be unique, so "inner
        // space" becomes inner_space. Two case names that differ only in punctuation would
        // collide.
        std::string name = param.param.name;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(Passcode, DecisionTable) {
    const PlatformError notSet{localAuthenticationErrorDomain, localAuthenticationPasscodeNotSet};
    // Differs from notSet in the domain alone, as the next one does in the code alone, so both
    // parts have to match.
    const PlatformError otherDomain{"NSOSStatusErrorDomain", localAuthenticationPasscodeNotSet};
    const PlatformError otherCode{localAuthenticationErrorDomain, -7};
    struct Case {
        bool allowed;
        std::optional<PlatformError> error;
        PasscodeState state;
    };
    // A positive answer wins over any error. A refusal means notSet only with the exact error;
    // otherwise the state is unknown, so an unrelated failure is not reported as a missing
    // passcode.
    const Case cases[] = {{true, std::nullopt, PasscodeState::set}, {true, notSet, PasscodeState::set},
                          {false, std::nullopt, PasscodeState::unknown}, {false, notSet, PasscodeState::notSet},
                          {false, otherDomain, PasscodeState::unknown}, {false, otherCode, PasscodeState::unknown}};
    for (const auto& c : cases) {
        EXPECT_EQ(PasscodeCheck::state(c.allowed, c.error), c.state);
    }
}

TEST(Passcode, LinuxPolicyReadsTheShadowEntry) {
    const auto path = std::filesystem::temp_directory_path() / ("qel-shadow-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // policy reads it.
    std::ofstream(path) << "root:*:19000::::::\nalice:$y$j9T$abc$def:19000:0:99999:7:::\n"
                           "bob:!:19000::::::\ncarol::19000::::::\nalicia:$6$x:1::::::\n";
    struct Case {
        const char* user;
        PasscodeState state;
    };
    // A hash counts as set, while "!" and an empty field count as not set. dave has no line and
    // the empty name matches none, so both are unknown.
    const Case cases[] = {{"alice", PasscodeState::set}, {"bob", PasscodeState::notSet},
                          {"carol", PasscodeState::notSet}, {"dave", PasscodeState::unknown},
                          {"", PasscodeState::unknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const SystemOwnerAuthentication policy(path.string(), c.user);
        EXPECT_EQ(PasscodeCheck(policy).state(), c.state);
    }
    std::filesystem::remove(path);
    // The file is gone by now: being unable to read it also gives unknown, not notSet.
    const SystemOwnerAuthentication missing(path.string(), "alice");
    EXPECT_EQ(PasscodeCheck(missing).state(), PasscodeState::unknown);
}

}  // namespace
}  // namespace qel

/*
 * Decides how far the developer's account can be believed, from the pinned fingerprint, the cached
 * bundle, an earlier refusal and the list in the developer file, and checks the texts and avatar
 * rule that follow from that state. The state table builds its file in memory and passes it
 * through the same digest check as a real one. Further tests cover the presentation for each state
 * and which exceptions count as a developer refusal.
 */
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"
#include "QELLetters/DeveloperKeys.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using State = ClassicDeveloperState;

// Two different fingerprints of 64 hex digits, the length of a SHA-256 in hex. The file built
// below lists the first and not the second.
const std::string listedFP(64, '1');
const std::string otherFP(64, '2');

// A developer file of our own, accepted under its own digest, as the
// program accepts the shipped one under the digest it holds.
TrustRules::Developer injected(bool digestMatches = true) {
    // The raw string is closed and reopened around `listedFP`, so the JSON holds a single
    // fingerprint. The digest is taken over these exact bytes; any change to spacing changes it
    // too.
    const Bytes file = bytesOf(R"({"v": 1, "login": "qel_developer", "fingerprints": [{"fp": ")" + listedFP +
                               R"("}], "transition": false})");
    // The other branch has the right length but does not match the file, so the test reaches the
    // digest comparison and not a length error.
    const std::string digest = digestMatches ? Hex::encode(WireHash::sha256(file)) : std::string(64, '0');
    return {"qel_developer", DeveloperKeys::checked(file, digest, "qel_developer")};
}

TrustRules::Contact pinnedTo(std::optional<std::string> fp, std::vector<std::string> conflict = {}) {
    TrustRules::Contact c;
    c.fingerprint = std::move(fp);
    c.conflict = std::move(conflict);
    return c;
}

// Returns a filled row every time; a table entry that wants no cached row passes `std::nullopt`
// itself. `pending` marks a second bundle waiting beside the current one.
std::optional<CachedBundleRow> row(bool pending) {
    CachedBundleRow r;
    r.entry.bundle = bytesOf("b");
    if (pending) r.entry.pending = bytesOf("p");
    return r;
}

struct StateCase {
    const char* name;
    TrustRules::Contact contact;
    std::optional<CachedBundleRow> cache;
    bool refused;
    bool digestMatches;
    State expected;
};

// The rows fix which fact wins. A listed pin gives `yes` even after a refusal, but a pending
// bundle lowers it to `unknown`, and with a refusal to `mismatch`. A conflicting fingerprint also
// gives `unknown`. With no pin the refusal decides between `unknown` and `mismatch`. A file that
// fails its digest gives `mismatch` although the pin equals the fingerprint written in it.
const StateCase stateCases[] = {
    {"NoPin", pinnedTo(std::nullopt), std::nullopt, false, true, State::unknown},
    {"NoPinRefusedThisSession", pinnedTo(std::nullopt), std::nullopt, true, true, State::mismatch},
    {"ListedPin", pinnedTo(listedFP), row(false), false, true, State::yes},
    {"ListedPinIgnoresAnEarlierRefusal", pinnedTo(listedFP), std::nullopt, true, true, State::yes},
    {"PinOutsideTheList", pinnedTo(otherFP), std::nullopt, false, true, State::mismatch},
    {"ListedPinWithPendingBundle", pinnedTo(listedFP), row(true), false, true, State::unknown},
    {"ListedPinWithPendingBundleRefused", pinnedTo(listedFP), row(true), true, true, State::mismatch},
    {"ListedPinWithConflict", pinnedTo(listedFP, {otherFP}), std::nullopt, false, true, State::unknown},
    {"FileFailedItsDigest", pinnedTo(listedFP), std::nullopt, false, false, State::mismatch},
};

class DeveloperStateNow : public testing::TestWithParam<StateCase> {};

TEST_P(DeveloperStateNow, Answers) {
    const StateCase& c = GetParam();
    EXPECT_EQ(ClassicDeveloper::stateNow(c.contact, c.cache, c.refused, injected(c.digestMatches)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeveloperStateNow, testing::ValuesIn(stateCases),
                         [](const testing::TestParamInfo<StateCase>& c) { return std::string(c.param.name); });

// Only `yes` earns the title with the tick; the other two states fall back to the plain login, so
// an unproven key is not presented as the developer.
TEST(Developer, TextsAndPresentation) {
    const std::string login = "qel_developer";
    EXPECT_EQ(ClassicDeveloper::heading(State::yes, login), "Разработчик QEL ✓");
    EXPECT_EQ(ClassicDeveloper::heading(State::unknown, login), "@qel_developer");
    EXPECT_EQ(ClassicDeveloper::heading(State::mismatch, login), "@qel_developer");
    EXPECT_EQ(ClassicDeveloper::note(State::yes), "Напишите разработчику");
    EXPECT_EQ(ClassicDeveloper::note(State::unknown), "разработчик QEL — ключ проверяется при открытии");
    EXPECT_EQ(ClassicDeveloper::note(State::mismatch), "ключ разработчика не совпадает — проверьте обновление");
    EXPECT_EQ(ClassicDeveloper::callRefused(login),
              "Ключи @qel_developer не совпадают с ключом разработчика — звонить нельзя");
    // `rfind` with position 0 can match only at the start, so this is a prefix test: the text may
    // continue after the quoted part without breaking it.
    EXPECT_EQ(ClassicDeveloper::mismatch(login).rfind("Ключи @qel_developer не совпадают с ключом разработчика, вшитым в "
                                                      "эту версию QEL. Либо программе нужно обновление, либо это не "
                                                      "разработчик — писать и звонить нельзя, пока не обновитесь",
                                                      0),
              0u);
    // The avatar needs both the developer's login and the state `yes`. A state not yet known,
    // passed as `nullopt`, counts as no.
    EXPECT_TRUE(ClassicDeveloper::showsAvatar(login, State::yes, login));
    EXPECT_FALSE(ClassicDeveloper::showsAvatar(login, State::unknown, login));
    EXPECT_FALSE(ClassicDeveloper::showsAvatar(login, State::mismatch, login));
    EXPECT_FALSE(ClassicDeveloper::showsAvatar(login, std::nullopt, login));
    EXPECT_FALSE(ClassicDeveloper::showsAvatar("bob", State::yes, login));
    // The entry is hidden when the first login is the developer's own, and when it is empty.
    EXPECT_FALSE(ClassicDeveloper::shown(login, login));
    EXPECT_FALSE(ClassicDeveloper::shown("", login));
    EXPECT_TRUE(ClassicDeveloper::shown("alice", login));
}

// The error arrives as an `exception_ptr`, so its type and code have to be found from the pointer.
// A key mismatch has the same type but another code and must answer false.
TEST(Developer, RefusedOnlyForADeveloperMismatch) {
    const auto refusal = [](TrustRules::Refusal::Code code) {
        return std::make_exception_ptr(TrustRules::Refusal(code));
    };
    EXPECT_TRUE(ClassicDeveloper::refused(refusal(TrustRules::Refusal::Code::developerMismatch)));
    EXPECT_FALSE(ClassicDeveloper::refused(refusal(TrustRules::Refusal::Code::keyMismatch)));
    EXPECT_FALSE(ClassicDeveloper::refused(std::make_exception_ptr(std::runtime_error("x"))));
    // A null pointer must be answered before any rethrow, because `std::rethrow_exception` has
    // undefined behaviour on null.
    EXPECT_FALSE(ClassicDeveloper::refused(nullptr));
}

}  // namespace
}  // namespace qel

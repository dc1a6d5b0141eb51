// The frame of the group operations over substitutes: the group request's
// liveness checks and error mapping, the vault write with its dry run and
// busy test, the group store's opening, the server's view of a group and
// its cache, a member's place, the sender keyring and the group notice.

#include "../../MailboxFixture.h"
#include "GroupProbe.h"

#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

namespace qel {


namespace {

using test::bodyReply;
using test::refused;

const std::string group(32, 'a');

// Builds a group_info answer in its two parts: the line carries the owner and the epoch, the body
// carries the member list. The fields are parsed from the stored line, so both describe the same
// bytes.
Reply infoReply(const std::string& line, const std::string& body) {
    Reply out;
    out.line = bytesOf(line);
    out.fields = StrictJSON::object(out.line, 32);
    out.body = bytesOf(body);
    return out;
}

// Replaces the server with handlers set for each operation, so a test picks the answer and then
// counts the requests that really went out.
class GroupStateTest : public test::MailboxTest {
protected:
    // Turns the outcome into text: the user's message for a group refusal, "code " and the code
    // for a refusal by the server, and "done" for success. Other exceptions pass through, so tests
    // that expect a WireError catch it themselves.
    std::string refusalText(asio::awaitable<void> work) {
        try {
            run(std::move(work));
        } catch (const ClassicGroupRefusal& refusal) {
            return refusal.message();
        } catch (const GroupServerRefused& refusal) {
            return "code " + refusal.code();
        }
        return "done";
    }
    // The arguments are taken by value because a coroutine keeps its own copies in its frame,
    // whereas references to a caller's temporaries could dangle once it is suspended.
    asio::awaitable<void> ask(std::string op, std::shared_ptr<VaultBorrow> permit = {}) {
        co_await ClassicGroupProbe::request(*mailbox, std::move(op), std::move(permit));
    }
    void answerInfo(std::string line, std::string body) {
        // The line and body are copied into the handler, which outlives this call and may answer
        // several requests.
        channel->handlers["group_info"] = [line, body](const ChannelRequest&, const std::optional<Bytes>&) {
            return infoReply(line, body);
        };
    }
    void refuseInfo(std::string code) {
        channel->handlers["group_info"] = [code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
            throw refused(code);
        };
    }
    const std::string offline = "Нет связи с сервером — повторите, когда появится";
    // One member for each situation: alice owns the group, bob has joined and carol is only
    // invited. A login missing from the list, such as dave, makes the fourth.
    const std::string members = R"({"members":[{"login":"alice","role":"owner","state":"member"},)"
                                R"({"login":"bob","role":"member","state":"member"},)"
                                R"({"login":"carol","role":"member","state":"invited"}]})";
};

TEST_F(GroupStateTest, RequestsMapEveryFailureAndCarryTheirAuthorisation) {
    channel->handlers["group_x"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("stale");
    };
    // A refusal by the server keeps its code, so that callers can tell one from another. The
    // channel failures below all become one message, since to the user they mean the same thing.
    EXPECT_EQ(refusalText(ask("group_x")), "code stale");
    const std::pair<ChannelError::Code, const char*> failures[] = {{ChannelError::Code::timeout, "timeout"},
                                                                   {ChannelError::Code::closed, "closed"},
                                                                   {ChannelError::Code::protocol, "protocol"},
                                                                   {ChannelError::Code::tooLarge, "too large"}};
    for (const auto& [code, name] : failures) {
        SCOPED_TRACE(name);
        // The code is copied into a variable of the lambda's own, because C++17 does not allow a
        // structured binding to be captured by name.
        channel->handlers["group_y"] = [code = code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
            throw ChannelError(code);
        };
        EXPECT_EQ(refusalText(ask("group_y")), offline);
    }

    // A reserved field name is the request's own error.
    EXPECT_THROW(runOne(ClassicGroupProbe::ask(*mailbox, "group_x", {{"t", CanonicalValue("x")}})), WireError);

    // Under a borrow: written while the vault is the one it came from.
    std::shared_ptr<VaultBorrow> permit;
    // The borrow is carried out of the callback so that a later request can present it. It stays
    // valid for as long as the vault it came from is in place.
    run(account->vaultAccess(account->id, [&](ByteView, const std::shared_ptr<VaultBorrow>& borrow) { permit = borrow; }));
    EXPECT_EQ(refusalText(ask("group_ok", permit)), "done");
    EXPECT_TRUE(channel->seen.back().op == "group_ok");
    // A replaced vault: the write refuses before a byte leaves, and that
    // error is the caller's to see.
    account->endBorrow();
    try {
        run(ask("group_ok", permit));
        ADD_FAILURE() << "written under a replaced vault";
    } catch (const WireError& error) {
        EXPECT_EQ(error, WireError::locked);
    }
}

TEST_F(GroupStateTest, ASupersededOrStoppedMailboxAsksNothing) {
    // The account now has another id than the one this mailbox was made for, so the mailbox must
    // not speak for it.
    account->id = UUID{{9, 9, 9}};
    EXPECT_EQ(refusalText(ask("group_x")), offline);
    // The count is what matters here: the offline text alone could also come from a request that
    // was sent and failed.
    EXPECT_EQ(channel->count("group_x"), 0U);
    // The id is put back before the stop, so the second refusal is due to the stop and not to the
    // changed account.
    account->id = UUID{{1, 2, 3}};
    run(mailbox->stop());
    EXPECT_EQ(refusalText(ask("group_x")), offline);
    EXPECT_EQ(channel->count("group_x"), 0U);
}

TEST_F(GroupStateTest, VaultWritesSkipChangesThatChangeNothingAndWaitForCalls) {
    // A change that returns the same bytes ends after the dry run, and the account sees no update.
    run(ClassicGroupProbe::save(*mailbox, [](ByteView vault) { return Bytes(vault.begin(), vault.end()); }));
    EXPECT_EQ(account->updates, 0);

    int runs = 0;
    // The change is called twice for one save, so it must give the same result from the same vault
    // and have no side effects that may not be repeated. The counter here is there to show just
    // that.
    run(ClassicGroupProbe::save(*mailbox, [&runs](ByteView vault) {
        ++runs;
        nlohmann::json document = nlohmann::json::parse(vault.begin(), vault.end());
        document["groups"] = {{group, {{"title", "Проект"}}}};
        return bytesOf(document.dump());
    }));
    EXPECT_EQ(account->updates, 1);
    EXPECT_EQ(runs, 2);  // the dry run, then the write
    EXPECT_EQ(account->document()["groups"][group]["title"], "Проект");

    // While a canvas is open the save fails with busy instead of writing. The change would have
    // emptied the vault, and the unchanged update count shows that it never got that far.
    ClassicMailboxProbe::openCanvas(*mailbox);
    try {
        run(ClassicGroupProbe::save(*mailbox, [](ByteView) { return bytesOf("{}"); }));
        ADD_FAILURE() << "written while a canvas is open";
    } catch (const ClassicAccountError& error) {
        EXPECT_EQ(error.code(), ClassicAccountError::Code::busy);
    }
    EXPECT_EQ(account->updates, 1);
}

TEST_F(GroupStateTest, TheServersViewIsCachedOnlyFromGoodAnswers) {
    answerInfo(R"({"owner":"alice","epoch":2})", members);
    GroupInfoAnswer answer = runOne(ClassicGroupProbe::info(*mailbox, group));
    ASSERT_TRUE(answer.info());
    EXPECT_EQ(answer.info()->epoch, 2);
    // The reply limit for the member list is 4 * 1024 * 1024 bytes.
    EXPECT_EQ(channel->seen.back().limit, 4'194'304);
    ASSERT_EQ(ClassicGroupProbe::rosters(*mailbox).count(group), 1U);

    // The first four codes mean that no answer about the group was had, so the caller may try
    // later. The last two are the server's word on the group itself and keep their code.
    const struct {
        std::string code;
        bool unreachable;
    } refusals[] = {{"network", true}, {"closed", true}, {"busy", true}, {"auth", true},
                    {"forbidden", false}, {"unknown", false}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.code);
        refuseInfo(r.code);
        answer = runOne(ClassicGroupProbe::info(*mailbox, group));
        if (r.unreachable) {
            EXPECT_TRUE(answer.unreachable());
        } else {
            ASSERT_TRUE(answer.refused());
            EXPECT_EQ(answer.refused()->code, r.code);
        }
        EXPECT_EQ(ClassicGroupProbe::rosters(*mailbox).at(group).epoch, 2);  // untouched
    }
    // The epoch is a string, so the answer does not count as a good one. It is reported as a
    // refusal with the code invalid, and the cache stays at epoch 2 instead of taking the 3.
    answerInfo(R"({"owner":"alice","epoch":"3"})", members);
    answer = runOne(ClassicGroupProbe::info(*mailbox, group));
    ASSERT_TRUE(answer.refused());
    EXPECT_EQ(answer.refused()->code, "invalid");
    EXPECT_EQ(ClassicGroupProbe::rosters(*mailbox).at(group).epoch, 2);
}

TEST_F(GroupStateTest, APlaceComesFromTheCacheOnlyForJoinedMembers) {
    answerInfo(R"({"owner":"alice","epoch":1})", members);
    EXPECT_EQ(runOne(ClassicGroupProbe::place(*mailbox, group, "bob")), (GroupPlace{"member", "member"}));
    EXPECT_EQ(channel->count("group_info"), 1U);
    // The first call filled the cache with bob as a joined member, and that entry is enough for
    // this one.
    EXPECT_EQ(runOne(ClassicGroupProbe::place(*mailbox, group, "bob")), (GroupPlace{"member", "member"}));
    EXPECT_EQ(channel->count("group_info"), 1U);  // known as a member: no request
    EXPECT_EQ(runOne(ClassicGroupProbe::place(*mailbox, group, "carol")), (GroupPlace{"member", "invited"}));
    EXPECT_EQ(channel->count("group_info"), 2U);  // invited: asked again
    // The server did answer and dave is not in its list, so the result is an empty place and not a
    // missing one.
    EXPECT_EQ(runOne(ClassicGroupProbe::place(*mailbox, group, "dave")), GroupPlace{});

    // A second group id, so nothing in the cache can answer and the result depends on the refusal
    // alone.
    const std::string other(32, 'b');
    refuseInfo("forbidden");
    EXPECT_EQ(runOne(ClassicGroupProbe::place(*mailbox, other, "bob")), GroupPlace{});
    refuseInfo("network");
    // Without an answer the place is unknown, hence nullopt. The empty place for forbidden says
    // that there is none, and a caller must not confuse the two.
    EXPECT_EQ(runOne(ClassicGroupProbe::place(*mailbox, other, "bob")), std::nullopt);
}

TEST_F(GroupStateTest, SenderKeysAreKeptForFiveMinutes) {
    const GroupServerKeys keys = runOne(ClassicGroupProbe::keys(*mailbox, "bob"));
    ASSERT_EQ(keys.kind, GroupServerKeys::Kind::keys);
    EXPECT_EQ(keys.keys->login, "bob");
    EXPECT_EQ(keys.keys->spki, bob.bundle.identitySPKI);
    EXPECT_EQ(channel->seen.back().limit, 16'384);
    // The age is now 299,999 ms, one short of five minutes, so the kept keys are used and the
    // count stays at 1.
    clock->now += 299'999;
    EXPECT_EQ(runOne(ClassicGroupProbe::keys(*mailbox, "bob")), keys);
    EXPECT_EQ(channel->count("keys_get"), 1U);
    // At exactly 300,000 ms the entry is already stale: an age must be below the limit, not equal
    // to it.
    clock->now += 1;
    EXPECT_EQ(runOne(ClassicGroupProbe::keys(*mailbox, "bob")), keys);
    EXPECT_EQ(channel->count("keys_get"), 2U);
    // The keys were fetched anew a moment ago, so their age is now -10 ms. Taking a negative age
    // as fresh would keep them for as long as the clock stayed behind.
    clock->now -= 10;  // a clock gone back counts as stale
    runOne(ClassicGroupProbe::keys(*mailbox, "bob"));
    EXPECT_EQ(channel->count("keys_get"), 3U);

    // Logins with a blank, an upper case letter or too few characters are unknown at once. They
    // are not trimmed or lowered to fit, and the request count stays at 3.
    for (const char* login : {" bob", "Bob", "b"}) {
        SCOPED_TRACE(login);
        EXPECT_EQ(runOne(ClassicGroupProbe::keys(*mailbox, login)).kind, GroupServerKeys::Kind::unknown);
    }
    EXPECT_EQ(channel->count("keys_get"), 3U);

    // Failures that may pass give wait, and answers that cannot yield this login's keys give
    // unknown. A well-formed bundle is not enough: carol's, returned for dave, would otherwise put
    // her key under his name.
    const struct {
        const char* name;
        std::function<Reply()> answer;
        GroupServerKeys::Kind kind;
    } cases[] = {
        {"no such login", [] () -> Reply { throw refused("unknown"); }, GroupServerKeys::Kind::unknown},
        {"busy", [] () -> Reply { throw refused("busy"); }, GroupServerKeys::Kind::wait},
        {"timeout", [] () -> Reply { throw ChannelError(ChannelError::Code::timeout); }, GroupServerKeys::Kind::wait},
        {"no body", [] { return Reply{}; }, GroupServerKeys::Kind::unknown},
        {"another's bundle", [this] { return bodyReply(carol.bundle.raw); }, GroupServerKeys::Kind::unknown},
        {"not a bundle", [] { return bodyReply(bytesOf("junk")); }, GroupServerKeys::Kind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel->handlers["keys_get"] = [&c](const ChannelRequest&, const std::optional<Bytes>&) { return c.answer(); };
        EXPECT_EQ(runOne(ClassicGroupProbe::keys(*mailbox, "dave")).kind, c.kind);
        // Nothing but keys is kept: the next call asks again.
        const std::size_t asked = channel->count("keys_get");
        runOne(ClassicGroupProbe::keys(*mailbox, "dave"));
        EXPECT_EQ(channel->count("keys_get"), asked + 1);
    }
}

TEST_F(GroupStateTest, TheStoreOpensOnceAndAFailedOpeningIsTriedAgain) {
    // The fixture's own mailbox is stopped before another one takes its place on the same account.
    run(mailbox->stop());
    int opened = 0;
    bool fail = true;
    ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                           ClassicCloudAccess::disabled, false);
    ClassicMailboxSettings settings;
    settings.clock = clock;
    // The factory counts its calls and reads fail by reference, so the test can repair the opening
    // without building a new mailbox.
    settings.groupFiles = [&](const std::string& login) {
        ++opened;
        EXPECT_EQ(login, "alice");
        if (fail) throw GroupStoreError(GroupStoreError::Code::locked);
        return std::make_shared<GroupStore>(folder / "groups", login);
    };
    mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    try {
        runOne(ClassicGroupProbe::store(*mailbox));
        ADD_FAILURE() << "opened";
    } catch (const GroupStoreError& error) {
        // The factory threw locked, but the caller gets storage: the mailbox does not pass on the
        // opening's own code.
        EXPECT_EQ(error.code(), GroupStoreError::Code::storage);
    }
    fail = false;
    const auto first = runOne(ClassicGroupProbe::store(*mailbox));
    // The same store object comes back, not a second one over the same folder.
    EXPECT_EQ(runOne(ClassicGroupProbe::store(*mailbox)), first);
    // One failed opening and one that worked make 2; the third request for the store opened
    // nothing.
    EXPECT_EQ(opened, 2);
}

TEST_F(GroupStateTest, TheNoticeIsTakenOnce) {
    EXPECT_EQ(runOne(mailbox->takeGroupNotice()), std::nullopt);
    ClassicGroupProbe::setNotice(*mailbox, "Группа удалена");
    // Taking the notice empties it, so the same text is not shown to the user twice.
    EXPECT_EQ(runOne(mailbox->takeGroupNotice()), "Группа удалена");
    EXPECT_EQ(runOne(mailbox->takeGroupNotice()), std::nullopt);
    EXPECT_EQ(mailbox->ownLogin(), "alice");
}

}  // namespace
}  // namespace qel

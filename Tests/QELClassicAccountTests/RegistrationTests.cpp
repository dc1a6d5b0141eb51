// Registration: the pending file, the server steps and their resumption.

#include "AccountTestSupport.h"

#include "QELClassicAccount/Registration/ClassicRegistrationError.h"
#include "QELClassicAccount/Registration/RegistrationRecords.h"

namespace qel::testing {
namespace {

using Code = ClassicAccountError::Code;
using RCode = ClassicRegistrationError::Code;

// Twenty characters, well over the ten the password rule asks for, so a refusal in a test that
// uses it comes from something else.
constexpr const char* password = "long enough password";

class RegistrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useWordList(); }

    // Asks for a fresh phrase. The optional comes back empty while a registration is pending for
    // the name, so value_or turns that into a noted failure and an empty list instead of a read of
    // an empty optional.
    std::vector<std::string> words() {
        auto w = runToEnd(io, device.account->registrationWords("bob", password));
        EXPECT_TRUE(w);
        return w.value_or(std::vector<std::string>{});
    }
    std::filesystem::path pendingFile() { return device.account->local().registrationFile("bob"); }
    // session() fails unless an account is open, so the absence of an error is the sign of being
    // signed in.
    bool signedIn() { return !accountError(io, device.account->session()).has_value(); }
    // Only builds the awaitable; nothing runs until runToEnd, errorName or start drives it.
    // Passing no words means resuming from the pending file.
    asio::awaitable<void> registerBob(std::optional<std::vector<std::string>> w,
                                      std::optional<std::string> claim = std::nullopt) {
        return device.account->registerAccount("bob", password, std::move(w), std::move(claim));
    }
    // Lets the server do the operation, then drops the connection before the reply.
    void dropAfter(const std::string& op) {
        // The hook outlives this call, so the flag is shared by ownership and not captured by
        // reference.
        auto fired = std::make_shared<bool>(false);
        server.hooks[op] = [this, fired](const SeenRequest& r) -> FakeClassicServer::Outcome {
            // Fires once only. From the second request on, monostate hands the operation back to
            // the fake server, which lets the resumed registration get through the same step.
            if (*fired) return std::monostate{};
            *fired = true;
            (void)server.answer(*server.channels.back(), r);
            // By now the server has made its change and the answer is thrown away. The account
            // sees only a closed connection and can't tell whether the operation took effect.
            server.channels.back()->close();
            return ChannelError(ChannelError::Code::closed);
        };
    }

    asio::io_context io;
    FakeClassicServer server;
    // Built from io and server, so it is declared after them and destroyed before them.
    Device device{io, server};
};

TEST_F(RegistrationTest, PasswordRule) {
    // Nine two-byte letters are still nine.
    EXPECT_EQ(errorName(io, device.account->registerAccount("bob", "ааааааааа", std::nullopt, std::nullopt)),
              "registration.password");
    // Ten letters once trimmed, so length is not the reason: the password is the login itself,
    // compared without regard to case or surrounding spaces.
    EXPECT_EQ(errorName(io, device.account->registerAccount("bobbobbobb", "  BOBBOBBOBB ", std::nullopt, std::nullopt)),
              "registration.password");
    EXPECT_EQ(errorName(io, device.account->registerAccount("bo", password, std::nullopt, std::nullopt)),
              "account.login");
    // Ten are enough: the rule passes and the missing words are the next refusal.
    EXPECT_EQ(errorName(io, device.account->registerAccount("bob", "аааааааааа", std::nullopt, std::nullopt)),
              "registration.pending");
    // Every refusal above is decided locally, before a connection is opened.
    EXPECT_EQ(server.connects, 0);
}

TEST_F(RegistrationTest, AFreshRegistrationSignsInAndRemovesItsPendingFile) {
    const auto w = words();
    EXPECT_EQ(w.size(), 12u);
    // Asking for words leaves nothing on disk; the file appears only when the registration itself
    // starts.
    EXPECT_FALSE(std::filesystem::exists(pendingFile()));
    bool fileBeforeFirstByte = false;
    // Looks at the disk at the moment the request arrives. The pending file has to be there first,
    // or an interruption after the server's change would leave nothing to resume from.
    server.hooks["register"] = [&](const SeenRequest&) -> FakeClassicServer::Outcome {
        fileBeforeFirstByte = std::filesystem::exists(pendingFile());
        return std::monostate{};
    };
    runToEnd(io, registerBob(w, ""));
    EXPECT_TRUE(fileBeforeFirstByte);
    EXPECT_FALSE(std::filesystem::exists(pendingFile()));
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(device.account->local().current()->login, "bob");
    EXPECT_EQ(server.accounts["bob"].rev, 1);
    const SeenRequest* reg = server.last("register");
    // The empty claim given above is left out of the request, not sent as an empty string.
    EXPECT_FALSE(reg->fields.contains("claim"));
    EXPECT_FALSE(reg->fields.contains("private_cloud"));
    // Lengths are in hex digits: 120 digits are a 60-byte wrapped key, and 64 digits are 32 bytes.
    EXPECT_EQ(reg->fields.at("wrap_pw").stringValue()->size(), 120u);
    EXPECT_EQ(reg->fields.at("wrap_seed").stringValue()->size(), 120u);
    EXPECT_EQ(reg->fields.at("recovery").stringValue()->size(), 64u);
    // The exact order matters: the vault is looked at before it is stored and read again
    // afterwards, and the keys come last. An uninterrupted registration sends no recover_start.
    EXPECT_EQ(server.ops(), (std::vector<std::string>{"register", "vault_get", "vault_put", "vault_get", "keys_get",
                                                      "keys_put"}));
    // Signed in with a saved login: another registration is refused.
    runToEnd(io, device.account->lock());
    // The lock closes the session but keeps the saved login, and that alone refuses the new name,
    // though carol is free on the server.
    EXPECT_EQ(errorName(io, device.account->registerAccount("carol", password, w, std::nullopt)),
              "registration.savedAccount");
}

TEST_F(RegistrationTest, PendingRegistrationsAndTheirWords) {
    const auto w = words();
    // The connection can't even be opened, so the server learns nothing, yet the pending file is
    // already written.
    server.connectFailure = ClassicAccountError(Code::network);
    EXPECT_EQ(errorName(io, registerBob(w)), "account.network");
    ASSERT_TRUE(std::filesystem::exists(pendingFile()));
    // The right password for a pending registration gives no error and no words, since a new
    // phrase would not match the one in the file.
    EXPECT_FALSE(runToEnd(io, device.account->registrationWords("bob", password)));
    // The wrapper drops the returned words so that errorName gets an awaitable of void. The lambda
    // temporary lives to the end of the full expression, which keeps its captures valid while the
    // coroutine runs.
    EXPECT_EQ(errorName(io, [&]() -> asio::awaitable<void> {
                  (void)co_await device.account->registrationWords("bob", "another long password");
              }()),
              "registration.pending");
    auto other = w;
    std::swap(other[0], other[1]);
    EXPECT_EQ(errorName(io, registerBob(ClassicPhrase::generate())), "registration.pending");
    server.connectFailure.reset();
    runToEnd(io, registerBob(std::nullopt));
    EXPECT_TRUE(signedIn());
    EXPECT_FALSE(std::filesystem::exists(pendingFile()));
}

TEST_F(RegistrationTest, ResumedAfterAnInterruptionAtEachServerStep) {
    for (const char* op : {"register", "vault_get", "vault_put"}) {
        SCOPED_TRACE(op);
        // The server is shared by the rounds: bob must be free again, and seen must start empty
        // because its front is read below as this round's register request. Hooks of earlier
        // rounds stay set but have already fired, so they pass requests through.
        server.accounts.clear();
        server.seen.clear();
        Device fresh(io, server);
        const auto w = runToEnd(io, fresh.account->registrationWords("bob", password));
        ASSERT_TRUE(w);
        dropAfter(op);
        EXPECT_EQ(errorName(io, fresh.account->registerAccount("bob", password, w, std::nullopt)), "account.network");
        EXPECT_FALSE(!accountError(io, fresh.account->session()).has_value());
        ASSERT_TRUE(std::filesystem::exists(fresh.account->local().registrationFile("bob")));
        const std::string wrapPW = *server.seen.front().fields.at("wrap_pw").stringValue();
        const std::string wrapSeed = *server.seen.front().fields.at("wrap_seed").stringValue();
        runToEnd(io, fresh.account->registerAccount("bob", password, std::nullopt, std::nullopt));
        EXPECT_TRUE(!accountError(io, fresh.account->session()).has_value());
        EXPECT_FALSE(std::filesystem::exists(fresh.account->local().registrationFile("bob")));
        // A register request sent again must carry the very wraps of the first attempt; newly made
        // ones would not match what the server may already hold.
        for (const SeenRequest& r : server.seen) {
            if (r.op == "register") {
                EXPECT_EQ(*r.fields.at("wrap_pw").stringValue(), wrapPW);
                EXPECT_EQ(*r.fields.at("wrap_seed").stringValue(), wrapSeed);
            }
        }
        // Holds for vault_put too: the server stored revision 1 before the drop, and the resumed
        // run accepts it instead of storing a second revision.
        EXPECT_EQ(server.accounts["bob"].rev, 1);
        if (std::string(op) != "register") {
            EXPECT_EQ(server.count("recover_start"), 1u);
        }
    }
}

TEST_F(RegistrationTest, RefusalsEachFromItsOwnCase) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string expected;
        bool fileKept;
    };
    // Only a name taken on the first attempt removes the file; after any other refusal here the
    // same registration can be tried again.
    const std::vector<Case> cases = {
        {"taken", [this] { server.accounts["bob"] = {}; }, "registration.taken", false},
        {"claim required", [this] {
             server.hooks["register"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("claim_required"); };
         }, "registration.claim", true},
        {"claim invalid", [this] {
             server.hooks["register"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("claim_invalid"); };
         }, "registration.claim", true},
        {"full", [this] {
             server.hooks["register"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("full"); };
         }, "registration.full", true},
        {"limit", [this] {
             server.hooks["register"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("limit", 9); };
         }, "account.limit", true},
        {"device upper-case", [this] {
             // The length is right at 64 digits, so the upper case alone makes the reply invalid.
             server.hooks["register"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
                 return replyOf(R"({"device":")" + std::string(64, 'A') + R"("})");
             };
         }, "account.invalidReply", true},
        {"revision one of other bytes", [this] {
             server.hooks["vault_get"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
                 return replyOf(R"({"rev":1})", Bytes(40, 1));
             };
         }, "registration.identity", true},
        {"revision zero with a body", [this] {
             // Revision zero stands for no vault stored yet, so a body beside it is a
             // contradiction.
             server.hooks["vault_get"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
                 return replyOf(R"({"rev":0})", Bytes(40, 1));
             };
         }, "registration.identity", true},
        {"revision a string", [this] {
             server.hooks["vault_get"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
                 return replyOf(R"({"rev":"1"})", Bytes{});
             };
         }, "registration.identity", true},
        {"revision a fraction", [this] {
             server.hooks["vault_get"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
                 return replyOf(R"({"rev":1.5})", Bytes{});
             };
         }, "registration.identity", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.accounts.clear();
        server.hooks.clear();
        Device fresh(io, server);
        const auto w = runToEnd(io, fresh.account->registrationWords("bob", password));
        // Runs after the accounts and hooks are cleared, so that each case meets only its own
        // condition.
        c.setup();
        EXPECT_EQ(errorName(io, fresh.account->registerAccount("bob", password, w, "owner-code")), c.expected);
        EXPECT_EQ(std::filesystem::exists(fresh.account->local().registrationFile("bob")), c.fileKept);
        EXPECT_TRUE(accountError(io, fresh.account->session()).has_value());
        EXPECT_EQ(*server.last("register")->fields.at("claim").stringValue(), "owner-code");
    }
}

TEST_F(RegistrationTest, AnotherPersonsAccountIsTakenAndKeepsThePendingFile) {
    const auto w = words();
    server.connectFailure = ClassicAccountError(Code::network);
    EXPECT_EQ(errorName(io, registerBob(w)), "account.network");
    server.connectFailure.reset();
    server.accounts["bob"] = {};  // someone else registered it meanwhile
    // Unlike a first attempt, a resumed one keeps its file when the name is taken, and it tries
    // recover_start once.
    EXPECT_EQ(errorName(io, registerBob(std::nullopt)), "registration.taken");
    EXPECT_TRUE(std::filesystem::exists(pendingFile()));
    EXPECT_EQ(server.count("recover_start"), 1u);
}

TEST_F(RegistrationTest, ARecoveryWhoseWrapsDifferIsIdentity) {
    const auto w = words();
    dropAfter("register");
    EXPECT_EQ(errorName(io, registerBob(w)), "account.network");
    // Sixty bytes is the proper length, so only the content tells this wrap from the one in the
    // pending file.
    server.accounts["bob"].wrapSeed = Bytes(60, 1);
    EXPECT_EQ(errorName(io, registerBob(std::nullopt)), "registration.identity");
}

TEST_F(RegistrationTest, ALockAtEachSuspensionLeavesNoSessionAndKeepsTheFile) {
    for (const char* op : {"register", "vault_get", "vault_put", "keys_get"}) {
        SCOPED_TRACE(op);
        server.accounts.clear();
        Device fresh(io, server);
        const auto w = runToEnd(io, fresh.account->registrationWords("bob", password));
        server.stall.insert(op);
        auto started = start(io, fresh.account->registerAccount("bob", password, w, std::nullopt));
        // Also stops if the registration ends early, so a step that is never reached fails the
        // assertion below instead of waiting forever.
        runUntil(io, [&] { return server.stalled != nullptr || started->done; });
        ASSERT_FALSE(started->done);
        runToEnd(io, fresh.account->lock());
        runUntil(io, [&] { return started->done; });
        EXPECT_TRUE(started->error);
        server.stalled.reset();
        EXPECT_TRUE(accountError(io, fresh.account->session()).has_value());
        // True even at keys_get, when the vault is already stored: the file goes only after the
        // later steps are done.
        EXPECT_TRUE(std::filesystem::exists(fresh.account->local().registrationFile("bob")));
        runToEnd(io, fresh.account->registerAccount("bob", password, std::nullopt, std::nullopt));
        EXPECT_FALSE(accountError(io, fresh.account->session()).has_value());
    }
}

TEST(RegistrationRecordsTest, DraftInvariantsAndEnvelopeKeys) {
    RegistrationDraft draft{PlainBytes(32, 1), Bytes(60, 2), Bytes(28, 3), "fp"};
    EXPECT_TRUE(RegistrationDraft::decode(draft.encode()).valid());
    // Each change breaks one bound by a single byte: the vault holds 28 to 262144 bytes, the
    // recovery exactly 32 and the seed wrap exactly 60. Decoding still succeeds, and valid() is
    // what reports the damage.
    for (auto change : std::vector<std::function<void(RegistrationDraft&)>>{
             [](RegistrationDraft& d) { d.vault = Bytes(27, 3); },
             [](RegistrationDraft& d) { d.vault = Bytes(262145, 3); },
             [](RegistrationDraft& d) { d.recovery = PlainBytes(31, 1); },
             [](RegistrationDraft& d) { d.recovery = PlainBytes(33, 1); },
             [](RegistrationDraft& d) { d.seedWrap = Bytes(59, 1); },
             [](RegistrationDraft& d) { d.seedWrap = Bytes(61, 1); }}) {
        RegistrationDraft damaged = draft;
        change(damaged);
        EXPECT_FALSE(RegistrationDraft::decode(damaged.encode()).valid());
    }
    draft.vault = Bytes(262144, 3);
    EXPECT_TRUE(RegistrationDraft::decode(draft.encode()).valid());
    // An unknown key is ignored, while a missing one throws.
    EXPECT_NO_THROW(RegistrationEnvelope::decode(bytesOf(R"({"wrappedKey":"AQ==","ciphertext":"Ag==","x":1})")));
    EXPECT_THROW(RegistrationEnvelope::decode(bytesOf(R"({"wrappedKey":"AQ=="})")), WireError);
}

}  // namespace
}  // namespace qel::testing

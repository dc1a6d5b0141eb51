// A lock or a vault update that lands while a file transfer's store write
// waits for the store: the write does not happen and the transfer fails with
// WireError "locked". The store runs on a context of its own, so the write
// waits there for as long as the test needs.
#include "FileTransfersFixture.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

using Probe = ClassicMailboxProbe;

class FileWriteLock : public FileTransfersTest {
protected:
    FileWriteLock() { storeApart = true; }

    // The landing runs once the mailbox waits for the store's next step.
    // Right behind the write waiting then, the store is swept: the count is
    // of the files it finds with parts but without part 0, a batch the write
    // left before the transfer's own clean-up could remove it.
    void landAtNextStoreWait() {
        whenStoreWaits = [this] {
            landing(*account);
            landed = true;
            asio::co_spawn(store->strand(), store->sweepIncompleteFiles(),
                           [this](std::exception_ptr, std::int64_t n) { sweptBehind = n; });
        };
    }
    // Lands at the next store wait after the first vault access from now on.
    void landAfterTheVaultAccess() {
        account->onVaultAccess = [this] {
            if (landed || whenStoreWaits) return;
            landAtNextStoreWait();
        };
    }

    template <class T>
    std::exception_ptr failure(asio::awaitable<T> work) {
        try {
            if constexpr (std::is_void_v<T>) {
                run(std::move(work));
            } else {
                (void)runOne(std::move(work));
            }
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    static bool isLocked(const std::exception_ptr& error) {
        if (!error) return false;
        try {
            std::rethrow_exception(error);
        } catch (const WireError& e) {
            return e == WireError::locked;
        } catch (...) {
        }
        return false;
    }
    Bytes sendBytes(std::size_t size) {
        return runOne(mailbox->sendAttachment(plainOf(filePattern(size)), "doc.bin", "file", std::nullopt, bob.login,
                                              std::nullopt));
    }
    std::optional<PlainBytes> payloadOf(const Bytes& id) {
        const std::optional<StoredMessage> row = record(id);
        if (!row || !row->content) return std::nullopt;
        return row->content->payload;
    }

    std::function<void(FakeAccount&)> landing;
    bool landed = false;
    std::optional<std::int64_t> sweptBehind;
    // The record a case works on.
    Bytes sent;
    StoredMessage incoming;
};

struct LockCase {
    const char* name;
    // Sets up the moment of landing and runs the transfer; its failure.
    std::function<std::exception_ptr()> transfer;
    // What must not be in the store afterwards.
    std::function<void()> nothingWritten;
};

TEST_F(FileWriteLock, AWriteThatWaitsForTheStoreWhenTheVaultGoesIsNotMade) {
    const std::pair<const char*, std::function<void(FakeAccount&)>> landings[] = {
        {"lock",
         [](FakeAccount& a) {
             a.endBorrow();
             a.locked = true;
         }},
        {"vault update", [](FakeAccount& a) { a.setDocument(a.document()); }},
    };
    const LockCase cases[] = {
        {"bytes queued in memory",
         [this] {
             landAfterTheVaultAccess();
             return failure(mailbox->sendAttachment(plainOf(filePattern(1000)), "doc.bin", "file", std::nullopt, bob.login,
                                                    std::nullopt));
         },
         [this] { EXPECT_TRUE(recordsWith(bob.login).empty()); }},
        {"picked file: its last batch of parts",
         [this] {
             FakePicked& picked = files->picked["/picked/two"] = FakePicked(filePattern(65537));
             picked.afterRead = [this](std::size_t at) {
                 if (at == 65537 && !landed && !whenStoreWaits) landAtNextStoreWait();
             };
             return failure(
                 mailbox->sendAttachment(std::filesystem::path("/picked/two"), "two.bin", bob.login, std::nullopt));
         },
         [this] { EXPECT_TRUE(recordsWith(bob.login).empty()); }},
        {"picked file: part 0 with its record",
         [this] {
             FakePicked& picked = files->picked["/picked/one"] = FakePicked(filePattern(1000));
             picked.afterRead = [this](std::size_t at) {
                 if (at == 1000 && !landed && !whenStoreWaits) landAtNextStoreWait();
             };
             return failure(
                 mailbox->sendAttachment(std::filesystem::path("/picked/one"), "one.bin", bob.login, std::nullopt));
         },
         [this] { EXPECT_TRUE(recordsWith(bob.login).empty()); }},
        {"upload: the completed descriptor",
         [this] {
             sent = sendBytes(1000);
             const std::optional<OutgoingDraft> draft = runOne(store->queuedDraft(sent));
             EXPECT_TRUE(draft);
             if (!draft) return std::exception_ptr{};
             channel->beforeRequest = [this](const ChannelRequest& r) {
                 if (r.op() == "blob_end") landAtNextStoreWait();
             };
             return failure(Probe::upload(*mailbox, *draft, bob.bundle));
         },
         [this] {
             const std::optional<PlainBytes> payload = payloadOf(sent);
             ASSERT_TRUE(payload);
             EXPECT_FALSE(ClassicFileDescriptor::stored(*payload).blob);
             EXPECT_EQ(record(sent)->status, MessageStatus::queued);
         }},
        {"download: its last batch of parts",
         [this] {
             incoming = incomingFile(filePattern(65537));
             channel->beforeRequest = [this](const ChannelRequest& r) {
                 if (r.op() == "blob_read" && *r.fields().at("offset").integerValue() > 0) landAtNextStoreWait();
             };
             return failure(mailbox->downloadAttachment(incoming));
         },
         [this] {
             EXPECT_FALSE(hasFile(incoming));
             EXPECT_EQ(strayFiles(), 0);
         }},
        {"download: part 0 and the completion",
         [this] {
             incoming = incomingFile(filePattern(1000));
             channel->beforeRequest = [this](const ChannelRequest& r) {
                 if (r.op() == "blob_read") landAtNextStoreWait();
             };
             return failure(mailbox->downloadAttachment(incoming));
         },
         [this] { EXPECT_FALSE(hasFile(incoming)); }},
        {"retry of a failed file",
         [this] {
             sent = sendBytes(1000);
             (void)runOne(store->markFailed(sent, "upload"));
             landAfterTheVaultAccess();
             return failure(mailbox->retryAttachment(*record(sent)));
         },
         [this] {
             EXPECT_EQ(record(sent)->status, MessageStatus::failed);
             EXPECT_TRUE(runOne(store->outgoingSchedule()).empty());
         }},
    };
    for (const auto& [landingName, land] : landings) {
        for (const LockCase& c : cases) {
            SCOPED_TRACE(std::string(landingName) + ", " + c.name);
            TearDown();
            SetUp();
            landing = land;
            landed = false;
            sweptBehind.reset();
            const std::exception_ptr error = c.transfer();
            ASSERT_TRUE(landed) << "the transfer never waited for that write";
            EXPECT_TRUE(isLocked(error));
            EXPECT_EQ(sweptBehind, std::optional<std::int64_t>(0));
            c.nothingWritten();
            channel->beforeRequest = nullptr;
            account->onVaultAccess = nullptr;
        }
    }
}

}  // namespace
}  // namespace qel::test

/*
 * Carries each request of the desk to the account, the cloud client, the device library or the
 * mailbox of one session. Calls for the cloud or library first obtain that object from the account
 * under the session's id, then await the operation on it. Mailbox work goes through the functions
 * in HorizonSession, so the same class serves callers with and without a mailbox. Long blocking
 * work is handed to one worker thread that all accesses in the process share.
 */
#include "QELChatUI/Horizon/HorizonCloudAccess.h"

#include "QELActor/Actor.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELPrivateCloud/Library/CloudR1Library.h"
#include "QELPrivateCloud/Proof/CloudRelease.h"
#include "QELPrivateCloud/Requests/CloudR1Client.h"

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>

namespace qel {

namespace {

// The pool is made on first use and has a single thread, so work from different accesses runs one
// piece at a time and a long piece delays those behind it.
asio::thread_pool& worker() {
    static asio::thread_pool pool(1);
    return pool;
}

// Holds no client, library or session id of its own between calls; each is asked for again, so the
// account decides at every call what the session gets. The object must outlive any awaitable it
// has returned, because the coroutines use its fields through `this`.
class AccountCloudAccess final : public HorizonCloudAccess {
public:
    AccountCloudAccess(std::shared_ptr<ClassicAccount> account, HorizonSession session)
        : account_(std::move(account)), session_(std::move(session)) {}

    ClassicCloudAccess access() override { return session_.access(); }

    asio::awaitable<std::optional<Bytes>> secret() override {
        // An asio awaitable starts only when awaited, so the session id is read then and not when
        // secret() is called. The named operation is moved into co_await because an awaitable can
        // be moved but not copied.
        auto op = account_->cloudSecret(session_.id());
        auto out = co_await std::move(op);
        co_return out;
    }
    asio::awaitable<bool> checked() override {
        auto op = account_->cloudChecked(session_.id());
        const bool out = co_await std::move(op);
        co_return out;
    }
    // The secret is taken by value and moved on, so the caller's own object is given up, not
    // shared.
    asio::awaitable<void> keepSecret(Secret secret) override {
        auto op = account_->keepCloudSecret(std::move(secret), session_.id());
        co_await std::move(op);
    }
    asio::awaitable<void> markChecked() override {
        auto op = account_->markCloudChecked(session_.id());
        co_await std::move(op);
    }
    asio::awaitable<void> forgetSecret() override {
        auto op = account_->forgetCloudSecret(session_.id());
        co_await std::move(op);
    }

    asio::awaitable<CloudR1Info> info() override {
        auto getting = clientOp();
        // The local shared pointer keeps the client alive while its operation is suspended, even
        // if the account lets go of it meanwhile. The other client calls below rely on the same.
        auto client = co_await std::move(getting);
        auto op = client->info();
        auto out = co_await std::move(op);
        co_return out;
    }
    // Parameters come by value since the body starts later than the call: a reference to a
    // caller's temporary could be dead by the time the list is requested.
    asio::awaitable<CloudR1Replies::Page> list(std::string scope, std::optional<std::string> cursor) override {
        auto getting = clientOp();
        auto client = co_await std::move(getting);
        auto op = client->list(std::move(scope), std::move(cursor));
        auto out = co_await std::move(op);
        co_return out;
    }
    asio::awaitable<CloudR1Archive> download(CloudR1Item item, std::string scope, Secret code) override {
        auto getting = clientOp();
        auto client = co_await std::move(getting);
        // The code arrives as bytes and the client wants text, so it is viewed as text and wrapped
        // again as a secret. `code` lives in this coroutine's frame until the download has ended.
        auto op = client->download(std::move(item), std::move(scope), SecretText(textOf(code.view())));
        auto out = co_await std::move(op);
        co_return out;
    }
    asio::awaitable<CloudR1Item> upload(CloudR1Archive archive, CloudR1Kind kind) override {
        auto getting = clientOp();
        auto client = co_await std::move(getting);
        auto op = client->upload(std::move(archive), kind);
        auto out = co_await std::move(op);
        co_return out;
    }
    asio::awaitable<bool> proves() override {
        auto getting = clientOp();
        auto client = co_await std::move(getting);
        // Only getting the client is awaited; the answer itself is a plain call on it.
        co_return client->proves();
    }
    asio::awaitable<void> release(CloudR1Item item, std::string scope, std::function<asio::awaitable<void>()> record,
                                  std::function<asio::awaitable<void>()> remove) override {
        auto getting = clientOp();
        auto client = co_await std::move(getting);
        // The client is passed as a reference here, so the local pointer must stay in scope until
        // the release has finished. The result is dropped, and a failure reaches the caller as an
        // exception.
        auto op = CloudRelease::release(std::move(item), std::move(scope), *client, CloudProofClock::system(),
                                        std::move(record), std::move(remove));
        (void)co_await std::move(op);
    }

    asio::awaitable<std::vector<std::string>> ids(std::string scope) override {
        // The scope chooses the library, so every library call names it first; the shared pointer
        // then holds the library through the second await.
        auto getting = libraryOp(std::move(scope));
        auto library = co_await std::move(getting);
        auto op = library->ids();
        auto out = co_await std::move(op);
        co_return out;
    }
    asio::awaitable<CloudR1Archive> read(std::string scope, std::string id) override {
        auto getting = libraryOp(std::move(scope));
        auto library = co_await std::move(getting);
        auto op = library->read(std::move(id));
        auto out = co_await std::move(op);
        co_return out;
    }
    asio::awaitable<void> keep(std::string scope, CloudR1Archive archive) override {
        auto getting = libraryOp(std::move(scope));
        auto library = co_await std::move(getting);
        auto op = library->save(std::move(archive));
        co_await std::move(op);
    }
    asio::awaitable<void> remove(std::string scope, std::string id) override {
        auto getting = libraryOp(std::move(scope));
        auto library = co_await std::move(getting);
        auto op = library->remove(std::move(id));
        co_await std::move(op);
    }
    asio::awaitable<void> recordRelease(std::string scope, CloudR1Item item, CloudR1Archive local,
                                        std::int64_t at) override {
        auto getting = libraryOp(std::move(scope));
        auto library = co_await std::move(getting);
        auto op = library->recordRelease(std::move(item), std::move(local), at);
        co_await std::move(op);
    }
    asio::awaitable<std::optional<Bytes>> catalog(std::string scope) override {
        auto getting = libraryOp(std::move(scope));
        auto library = co_await std::move(getting);
        auto op = library->catalog();
        auto out = co_await std::move(op);
        co_return out;
    }
    asio::awaitable<void> saveCatalog(std::string scope, Bytes sealed) override {
        auto getting = libraryOp(std::move(scope));
        auto library = co_await std::move(getting);
        auto op = library->saveCatalog(std::move(sealed));
        co_await std::move(op);
    }
    asio::awaitable<void> removeCatalog(std::string scope) override {
        auto getting = libraryOp(std::move(scope));
        auto library = co_await std::move(getting);
        auto op = library->removeCatalog();
        co_await std::move(op);
    }

    asio::awaitable<ClassicHorizonPage> files(std::string peer, std::optional<MessageCursor> before) override {
        // This function must be set in the session, as must `id`, `access` and `selection`:
        // calling an empty std::function throws std::bad_function_call.
        auto op = session_.files(std::move(peer), before);
        auto out = co_await std::move(op);
        co_return out;
    }

    asio::awaitable<CloudR1Selection> selection(std::vector<StoredMessage> chosen, std::string peer,
                                                std::int64_t limit) override {
        auto op = session_.selection(std::move(chosen), std::move(peer), limit);
        auto out = co_await std::move(op);
        co_return out;
    }

    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override {
        // A session may leave this function empty. The check turns that into the same error as the
        // base class gives, thrown when the caller awaits.
        if (!session_.attachmentBytes) throw CloudR1Error(CloudR1Error::Code::unavailable);
        auto op = session_.attachmentBytes(std::move(row));
        auto out = co_await std::move(op);
        co_return out;
    }

    asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target) override {
        if (!session_.exportAttachment) throw CloudR1Error(CloudR1Error::Code::unavailable);
        auto op = session_.exportAttachment(std::move(row), std::move(target));
        co_await std::move(op);
    }

    std::int64_t now() override {
        // The system clock counts from 1970, and the cast drops the fraction: 12.9 seconds gives
        // 12.
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    asio::awaitable<void> offMain(std::function<void()> work) override {
        // A strand of its own, so that a cancellation from the main thread
        // reaches the work in turn with it.
        auto op = onStrand(
            asio::make_strand(worker()), [work = std::move(work)]() -> asio::awaitable<void> {
                // Runs to its end without suspending, so it holds the worker thread for its whole
                // length.
                work();
                // Makes the lambda a coroutine, as nothing else in it awaits.
                co_return;
            });
        co_await std::move(op);
    }

private:
    // Shared first step of the client calls: the account gives the client that belongs to the
    // current session id.
    asio::awaitable<std::shared_ptr<CloudR1Client>> clientOp() {
        auto op = account_->cloudClient(session_.id());
        auto out = co_await std::move(op);
        co_return out;
    }
    // The same step for the library calls, with the scope as a second choice.
    asio::awaitable<std::shared_ptr<CloudR1Library>> libraryOp(std::string scope) {
        auto op = account_->cloudLibrary(session_.id(), std::move(scope));
        auto out = co_await std::move(op);
        co_return out;
    }

    std::shared_ptr<ClassicAccount> account_;
    HorizonSession session_;
};

}  // namespace

asio::awaitable<Bytes> HorizonCloudAccess::attachmentBytes(StoredMessage) {
    throw CloudR1Error(CloudR1Error::Code::unavailable);
    // Not reached, but it makes the function a coroutine, so the error comes when the result is
    // awaited and not at the call itself.
    co_return Bytes{};
}

asio::awaitable<void> HorizonCloudAccess::exportAttachment(StoredMessage, std::filesystem::path) {
    throw CloudR1Error(CloudR1Error::Code::unavailable);
    // Needed for the same reason as in attachmentBytes() above.
    co_return;
}

// Takes the session as given: reading and exporting attachments work only if their two functions
// are set.
std::shared_ptr<HorizonCloudAccess> horizonCloudAccess(std::shared_ptr<ClassicAccount> account, HorizonSession session) {
    return std::make_shared<AccountCloudAccess>(std::move(account), std::move(session));
}

std::shared_ptr<HorizonCloudAccess> horizonCloudAccess(std::shared_ptr<ClassicAccount> account,
                                                       std::shared_ptr<ClassicMailbox> mailbox) {
    // Each function holds its own shared pointer to the mailbox, so the mailbox lives at least as
    // long as the access built from them.
    HorizonSession session;
    session.id = [mailbox] { return mailbox->sessionID(); };
    session.access = [mailbox] { return mailbox->cloudAccess(); };
    // Returns the mailbox's awaitable directly without being a coroutine, so the mailbox is kept
    // alive by the stored function and not by the running operation.
    session.files = [mailbox](std::string peer, std::optional<MessageCursor> before) {
        return mailbox->horizonFiles(std::move(peer), before);
    };
    session.selection = [mailbox](std::vector<StoredMessage> chosen, std::string peer, std::int64_t limit) {
        return mailbox->cloudSelection(std::move(chosen), std::move(peer), limit);
    };
    session.attachmentBytes = [mailbox](StoredMessage row) { return mailbox->attachmentBytes(std::move(row)); };
    session.exportAttachment = [mailbox](StoredMessage row, std::filesystem::path target) {
        return mailbox->exportAttachment(std::move(row), std::move(target));
    };
    return std::make_shared<AccountCloudAccess>(std::move(account), std::move(session));
}

}  // namespace qel

#pragma once

// Everything the My data desk reaches outside itself, for the signed-in
// session: the account's cloud secret and its check mark, the cloud client,
// the device library of a cloud scope, the mailbox's chat files, the clock,
// and a worker for sealing and opening archives off the main thread. One
// production implementation runs over the account and the mailbox; tests
// give their own.

#include "QELClassicAccount/Cloud/ClassicCloud.h"
#include "QELClassicMessaging/Files/ClassicAttachmentInfo.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELPrivateCloud/Requests/CloudR1Replies.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"
#include "QELChatStore/ChatStoreValues.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicAccount;
class ClassicMailbox;

class HorizonCloudAccess {
public:
    virtual ~HorizonCloudAccess() = default;

    // The session's write access to the cloud.
    virtual ClassicCloudAccess access() = 0;

    // The account's store of the cloud secret for this session.
    virtual asio::awaitable<std::optional<Bytes>> secret() = 0;
    virtual asio::awaitable<bool> checked() = 0;
    virtual asio::awaitable<void> keepSecret(Secret secret) = 0;
    virtual asio::awaitable<void> markChecked() = 0;
    virtual asio::awaitable<void> forgetSecret() = 0;

    // The cloud client of this session.
    virtual asio::awaitable<CloudR1Info> info() = 0;
    virtual asio::awaitable<CloudR1Replies::Page> list(std::string scope, std::optional<std::string> cursor) = 0;
    virtual asio::awaitable<CloudR1Archive> download(CloudR1Item item, std::string scope, Secret code) = 0;
    virtual asio::awaitable<CloudR1Item> upload(CloudR1Archive archive, CloudR1Kind kind) = 0;
    // Whether the client may ask for two-host proofs.
    virtual asio::awaitable<bool> proves() = 0;
    // The proved release of an item: `record` and then `remove` run only as
    // the proof allows; CloudProofError when it does not.
    virtual asio::awaitable<void> release(CloudR1Item item, std::string scope, std::function<asio::awaitable<void>()> record,
                                          std::function<asio::awaitable<void>()> remove) = 0;

    // The device library of a scope.
    virtual asio::awaitable<std::vector<std::string>> ids(std::string scope) = 0;
    virtual asio::awaitable<CloudR1Archive> read(std::string scope, std::string id) = 0;
    virtual asio::awaitable<void> keep(std::string scope, CloudR1Archive archive) = 0;
    virtual asio::awaitable<void> remove(std::string scope, std::string id) = 0;
    virtual asio::awaitable<void> recordRelease(std::string scope, CloudR1Item item, CloudR1Archive local,
                                                std::int64_t at) = 0;
    virtual asio::awaitable<std::optional<Bytes>> catalog(std::string scope) = 0;
    virtual asio::awaitable<void> saveCatalog(std::string scope, Bytes sealed) = 0;
    virtual asio::awaitable<void> removeCatalog(std::string scope) = 0;

    // One page of a chat's stored files, older than `before`.
    virtual asio::awaitable<ClassicHorizonPage> files(std::string peer, std::optional<MessageCursor> before) = 0;
    // The chosen messages of a chat with their files' bytes, within `limit`.
    virtual asio::awaitable<CloudR1Selection> selection(std::vector<StoredMessage> chosen, std::string peer,
                                                        std::int64_t limit) = 0;

    // The bytes of a chat attachment on this device, and a plain copy of it
    // written to `target`. Without a mailbox: CloudR1Error unavailable.
    virtual asio::awaitable<Bytes> attachmentBytes(StoredMessage row);
    virtual asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target);

    // Whole seconds since 1970.
    virtual std::int64_t now() = 0;

    // Runs `work` on a worker thread and resumes the caller on its own
    // executor with the result (or the work's error).
    virtual asio::awaitable<void> offMain(std::function<void()> work) = 0;
};

// The production access: the account and mailbox of the signed-in
// session, the device clock and one shared worker thread.
std::shared_ptr<HorizonCloudAccess> horizonCloudAccess(std::shared_ptr<ClassicAccount> account,
                                                       std::shared_ptr<ClassicMailbox> mailbox);

// What the access takes from the session's mailbox.
struct HorizonSession {
    std::function<UUID()> id;
    std::function<ClassicCloudAccess()> access;
    std::function<asio::awaitable<ClassicHorizonPage>(std::string, std::optional<MessageCursor>)> files;
    std::function<asio::awaitable<CloudR1Selection>(std::vector<StoredMessage>, std::string, std::int64_t)> selection;
    // Optional: reading and exporting chat attachments.
    std::function<asio::awaitable<Bytes>(StoredMessage)> attachmentBytes;
    std::function<asio::awaitable<void>(StoredMessage, std::filesystem::path)> exportAttachment;
};
// The same over the account and the session's parts, for callers that hold
// no mailbox.
std::shared_ptr<HorizonCloudAccess> horizonCloudAccess(std::shared_ptr<ClassicAccount> account, HorizonSession session);

// Runs `work` through `access`'s worker and returns its value.
template <class T>
asio::awaitable<T> horizonOffMain(HorizonCloudAccess& access, std::function<T()> work) {
    auto result = std::make_shared<std::optional<T>>();
    auto running = access.offMain([result, work = std::move(work)] { result->emplace(work()); });
    co_await std::move(running);
    T out = std::move(**result);
    co_return out;
}

}  // namespace qel

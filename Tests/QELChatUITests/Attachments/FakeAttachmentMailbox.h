#pragma once

// A mailbox for the attachment card and viewer: states and bytes by record
// id, every call counted, and downloads held open until the test lets them
// go; a decoder that decodes at once on the calling thread.

#include "QELActor/Actor.h"
#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatPictureDecoder.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"

#include <fstream>
#include <functional>
#include <exception>
#include <map>
#include <stdexcept>
#include <vector>

namespace qel::test {

class FakeAttachmentMailbox final : public ChatAttachmentMailbox {
public:
    // An id that is absent and an id mapped to an empty optional give the same answer, nullopt; a
    // throw comes only from failState.
    std::map<Bytes, std::optional<ClassicAttachmentInfo>> infos;
    std::map<Bytes, Bytes> bytes;
    bool failState = false;
    // Looked at before downloadFailure, so this one wins when both are set.
    std::optional<ClassicAttachmentError> downloadError;
    // Any other error a download fails with.
    std::exception_ptr downloadFailure;
    bool holdDownloads = false;
    // State reads wait, like held downloads, until released.
    bool holdState = false;
    // Ids in call order, logged before any hold or throw, so a failed or still waiting call is
    // counted too.
    std::vector<Bytes> stateReads, byteReads, downloads, retries, exports;
    // Where each buffer of bytes handed to the card lies, to look into
    // while the card still holds it.
    std::vector<ByteView> handed;

    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) override {
        stateReads.push_back(row.id);
        if (holdState) {
            auto install = [this](Continuation<bool> c) { held.push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        if (failState) throw std::runtime_error("store");
        const auto found = infos.find(row.id);
        co_return found == infos.end() ? std::nullopt : found->second;
    }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override {
        byteReads.push_back(row.id);
        const auto found = bytes.find(row.id);
        if (found == bytes.end()) throw ClassicAttachmentError(ClassicAttachmentError::Code::unavailable);
        Bytes out = found->second;
        // The view is taken before the move and stays on the right storage only because the move
        // passes the buffer on. Returning a copy would leave it pointing at freed memory.
        handed.emplace_back(out.data(), out.size());
        co_return std::move(out);
    }
    asio::awaitable<void> downloadAttachment(StoredMessage row) override {
        downloads.push_back(row.id);
        if (holdDownloads) {
            auto install = [this](Continuation<bool> c) { held.push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        if (downloadError) throw *downloadError;
        if (downloadFailure) std::rethrow_exception(downloadFailure);
        // Success only flips the ready flag: the bytes have to be put in the map by the test. For
        // an unknown id the lookup adds an empty entry, so nothing becomes ready.
        if (auto& info = infos[row.id]) info->ready = true;
    }
    asio::awaitable<void> retryAttachment(StoredMessage row) override {
        retries.push_back(row.id);
        co_return;
    }
    asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target) override {
        exports.push_back(row.id);
        // An id without bytes throws std::out_of_range here, before the target file is created.
        const Bytes& plain = bytes.at(row.id);
        std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()),
                                                      static_cast<std::streamsize>(plain.size()));
        co_return;
    }
    // Picked files are not sent from the card's tests.
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path, std::string, std::string,
                                          std::optional<Bytes>) override {
        throw ClassicAttachmentError(ClassicAttachmentError::Code::unreadable);
        // Never reached, yet it makes the function a coroutine, so the error surfaces when the
        // call is awaited and not when it is made.
        co_return Bytes{};
    }
    asio::awaitable<Bytes> sendAttachment(PlainBytes, std::string, std::string, std::optional<Bytes>, std::string,
                                          std::optional<Bytes>) override {
        throw ClassicAttachmentError(ClassicAttachmentError::Code::unreadable);
        co_return Bytes{};
    }
    // Lets every held read and download go on; how many there were.
    int release() {
        std::vector<Continuation<bool>> now;
        // Taking the list out first lets a resumed coroutine park itself again without disturbing
        // the loop; it then waits for the next release().
        now.swap(held);
        int woken = 0;
        for (auto& c : now) woken += c.resume(true) ? 1 : 0;
        return woken;
    }
    std::vector<Continuation<bool>> held;
};

class InlineDecoder final : public ChatPictureDecoder {
public:
    asio::awaitable<QImage> decode(QByteArray data, int side, bool isThumbnail) override {
        sides.push_back(side);
        // Runs after the bytes have been handed over and before they are decoded, the moment at
        // which a test can look at the caller's buffer.
        if (beforeDecode) beforeDecode();
        co_return ChatAttachmentMedia::image(data, side, isThumbnail);
    }
    std::vector<int> sides;
    std::function<void()> beforeDecode;
};

inline Bytes toBytes(const QByteArray& data) { return Bytes(data.begin(), data.end()); }

}  // namespace qel::test

#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "FakeClientClock.h"
#include "QELChatUI/Model/ClassicClientClock.h"

namespace qel::test {


class FakePath final : public ChatNetworkPath {
public:
    // Keeps the callback so that a test can report path changes by calling it; until start() has
    // run, report is empty and calling it throws.
    void start(std::function<void(bool)> update) override { report = std::move(update); }
    std::function<void(bool)> report;
};

inline StoredMessage fileRecord(std::uint8_t id, RecordDirection direction, MessageStatus status,
                                std::optional<std::string> text = std::nullopt) {
    StoredMessage record;
    record.chat = ChatID{};
    record.id = Bytes(16, id);
    record.direction = direction;
    record.status = status;
    // Time and cursor follow the id: id 3 gives time 1003 and cursor (1003, 3), so a higher id is
    // a later record.
    record.at = 1000 + id;
    record.content = MessageContent{};
    record.content->kind = "file";
    record.content->text = std::move(text);
    record.cursor = MessageCursor{record.at, id};
    return record;
}

inline ClassicAttachmentInfo fileInfo(std::string name, std::int64_t size, std::string kind, bool ready) {
    ClassicAttachmentInfo info;
    info.name = std::move(name);
    info.size = size;
    info.kind = std::move(kind);
    info.ready = ready;
    return info;
}

}  // namespace qel::test

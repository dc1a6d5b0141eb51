// Records of one direct chat turned into the plain content of a cloud
// archive. Each chosen record is read again from the store: one edited,
// deleted or replaced while the user was choosing refuses the whole request.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"
#include "QELWire/Binary.h"

#include <algorithm>

namespace qel {
namespace {

// Answers each mismatch found between the user's choice and the store, and also a record that
// cannot go into an archive, such as a note or one without content.
[[noreturn]] void changed() { throw CloudR1Error(CloudR1Error::Code::changed); }
[[noreturn]] void tooLarge() { throw CloudR1Error(CloudR1Error::Code::tooLarge); }

}  // namespace

// Keeps the order of `chosen`. `limit` is one byte budget shared by the contents of the attached
// files; message text is not counted against it.
asio::awaitable<CloudR1Selection> ClassicMailbox::cloudSelection(std::vector<StoredMessage> chosen, std::string peer,
                                                                 std::int64_t limit) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, chosen = std::move(chosen), peer = std::move(peer),
                          limit]() -> asio::awaitable<CloudR1Selection> {
        co_await self->current();
        const std::string login = AccountLogin::normalize(peer);
        auto find = self->session_.store->chatID(login);
        const ChatID chat = co_await std::move(find);
        std::int64_t remaining = limit;
        CloudR1Selection selection;
        for (const StoredMessage& shown : chosen) {
            if (shown.chat != chat) changed();
            auto read = self->session_.store->record(chat, shown.id);
            const std::optional<StoredMessage> fresh = co_await std::move(read);
            // Only direction and content are compared, so a record that differs in something else
            // still passes and its fresh values are used. Two empty contents are equal here, which
            // is why the next line refuses a missing one.
            if (!fresh || fresh->direction != shown.direction || fresh->content != shown.content) changed();
            if (fresh->direction == RecordDirection::note || !fresh->content) changed();
            const MessageContent& content = *fresh->content;
            if (content.kind != "text" && content.kind != "file") changed();
            const std::string id = Hex::encode(fresh->id);
            const bool out = fresh->direction == RecordDirection::outgoing;
            CloudR1Message message;
            message.chat = "account:direct:" + login;
            message.id = id;
            message.direction = out ? "out" : "in";
            message.time = fresh->at / 1000;
            message.text = content.text.value_or("");
            if (content.kind == "file") {
                auto state = self->attachment(*fresh);
                const std::optional<ClassicAttachmentInfo> info = co_await std::move(state);
                // Checked before the content is loaded, so an oversized file is never read into
                // memory. With a limit of 10, a file of 6 leaves 4, and a second file of 5 refuses
                // the request.
                if (!info || !info->ready || info->size > remaining) tooLarge();
                auto plain = self->attachmentBytes(*fresh);
                Bytes bytes = co_await std::move(plain);
                const auto count = static_cast<std::int64_t>(bytes.size());
                if (count != info->size || count > remaining) {
                    // The throw below releases this buffer, so the plain bytes are zeroed first.
                    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
                    changed();
                }
                CloudR1File file;
                // The same ID goes into the message's `fileIDs`, which is what ties the file to
                // its message. The direction in front keeps an incoming and an outgoing record
                // with equal IDs apart.
                file.id = message.direction + "-" + id;
                file.name = info->name;
                file.bytes.assign(bytes.begin(), bytes.end());
                std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
                message.fileIDs.push_back(file.id);
                selection.files.push_back(std::move(file));
                remaining -= count;
            }
            selection.messages.push_back(std::move(message));
        }
        // Runs again after the last read: each `co_await` above may have suspended, so the check
        // made at the start does not cover the time since.
        co_await self->current();
        co_return selection;
    });
    co_return co_await std::move(op);
}

}  // namespace qel

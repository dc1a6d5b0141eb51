/*
 * Keeps the newest unsaved text of each peer in a table under one lock. stage gives each text a
 * fresh random revision; a writer takes a snapshot, writes it and passes the revision to saved,
 * which drops that exact edit and no newer one. Once admission is off, no method turns it on
 * again.
 */
#include "QELChatStore/ChatDraftEdits.h"

#include "QELChatStore/ChatStoreError.h"

#include <cerrno>
#include <sys/random.h>
#include <utility>

namespace qel {

namespace {

// Counts the bytes that lack the 10xxxxxx form of a UTF-8 continuation byte: "é" is C3 A9 and
// counts 1. It does not check that the text is valid UTF-8.
std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

UUID randomUUID() {
    UUID uuid;
    std::size_t filled = 0;
    while (filled < uuid.bytes.size()) {
        const ssize_t n = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ChatStoreError(ChatStoreError::Code::backend);
        }
        filled += static_cast<std::size_t>(n);
    }
    // Byte 6 gets version 4 in its high nibble and byte 8 the variant bits 10, so FF becomes 4F
    // and BF.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

UUID ChatDraftEdits::stage(const std::string& text, const std::string& peer) {
    if (peer.empty() || peer.size() > static_cast<std::size_t>(ChatStoreLimits::maxLoginBytes)) {
        throw ChatStoreError(ChatStoreError::Code::tooLarge);
    }
    if (text.size() > static_cast<std::size_t>(ChatStoreLimits::maxDraftBytes) ||
        scalarCount(text) > static_cast<std::size_t>(ChatStoreLimits::maxDraftScalars)) {
        throw ChatStoreError(ChatStoreError::Code::tooLarge);
    }
    const UUID revision = randomUUID();
    std::lock_guard guard(lock_);
    if (!accepting_) throw ChatStoreError(ChatStoreError::Code::closed);
    // A peer already in the table can replace its text when the table is full; only a 65th peer is
    // refused.
    if (pending_.find(peer) == pending_.end() && pending_.size() >= maxPeers) {
        throw ChatStoreError(ChatStoreError::Code::queueFull);
    }
    pending_[peer] = Entry{revision, text};
    return revision;
}

void ChatDraftEdits::saved(const std::string& peer, const UUID& revision) {
    std::lock_guard guard(lock_);
    // An edit staged while the older one was being written carries another revision, so it stays
    // for the next write.
    if (auto found = pending_.find(peer); found != pending_.end() && found->second.revision == revision) {
        pending_.erase(found);
    }
}

void ChatDraftEdits::closeAdmission() {
    std::lock_guard guard(lock_);
    accepting_ = false;
}

std::map<std::string, ChatDraftEdits::Entry> ChatDraftEdits::snapshot() {
    std::lock_guard guard(lock_);
    return pending_;
}

std::map<std::string, ChatDraftEdits::Entry> ChatDraftEdits::takeAll() {
    std::lock_guard guard(lock_);
    accepting_ = false;
    return std::exchange(pending_, {});
}

void ChatDraftEdits::dropAll() {
    std::lock_guard guard(lock_);
    accepting_ = false;
    pending_.clear();
}

bool ChatDraftEdits::accepting() {
    std::lock_guard guard(lock_);
    return accepting_;
}

}  // namespace qel

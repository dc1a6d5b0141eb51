#pragma once

#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Groups/Vault/GroupReactions.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One line of a group transcript: a letter received or sent, or a note.
struct ClassicGroupRecord {
    enum class Status { received, queued, waiting, sent, failed, note };
    // The stored text of a status, and back; none for any other text.
    static std::string_view statusText(Status which) noexcept;
    static std::optional<Status> statusNamed(std::string_view spelled) noexcept;

    ClassicGroupRecord() = default;
    ClassicGroupRecord(std::string id_, std::string author_, bool outgoing_, std::string kind_, std::string text_,
                       std::optional<std::int64_t> size_, std::int64_t at_, Status status_);

    std::string id;      // unique within its file
    std::string author;  // empty for notes
    bool outgoing = false;
    std::string kind;  // "text", "file", "note", "unsupported"
    std::string text;
    std::optional<std::int64_t> size;
    std::int64_t at = 0;  // milliseconds; the order key
    Status status = Status::received;
    std::optional<std::string> failure;
    std::optional<std::uint32_t> epoch;
    std::optional<Bytes> blob;  // the sealed letter of an own record
    std::optional<std::uint32_t> need;
    std::optional<std::int64_t> needAt;
    std::optional<PlainBytes> payload;  // an own letter's payload; a file's holds its key
    std::optional<std::vector<GroupRecordReaction>> reactions;
    std::optional<std::string> fileBlob;
    std::optional<PlainString> fileKey;  // 64 hex digits
    std::optional<std::string> fileSHA;
    std::optional<std::string> fileKind;

    // Whether members may react: a text or file, received or sent.
    bool takesReactions() const noexcept;
    // The record with the author's reaction last; none when it is too far
    // ahead of `nowMS` or loses against the author's kept one.
    std::optional<ClassicGroupRecord> reacting(std::string_view who, std::vector<std::uint32_t> e, std::uint64_t t,
                                               std::string_view i, std::uint64_t nowMS) const;
    // The chips under the record, in the order each scalar was first used.
    std::vector<ClassicReactionChip> chips(std::string_view me) const;

    friend bool operator==(const ClassicGroupRecord&, const ClassicGroupRecord&) = default;
};

// This account's transcript of one group.
struct GroupChatFile {
    static constexpr std::size_t mostRecords = 1000;  // the newest records a transcript keeps

    std::string title;
    std::optional<std::string> ended;  // the text shown once the group ended
    std::vector<ClassicGroupRecord> records;  // by `at`, oldest first
    std::optional<std::int64_t> unread;

    GroupChatFile() = default;
    GroupChatFile(std::string title_, std::optional<std::string> ended_, std::vector<ClassicGroupRecord> records_);

    // Inserts by time after every record of the same time, unless the id is
    // already there; true when inserted.
    bool add(ClassicGroupRecord record);

    // The changes the group operations make.
    // A received letter shown: inserted and counted unread, once; a letter
    // older than every record the cap keeps is not counted (the trim after
    // the change takes it again). True when counted.
    bool keep(ClassicGroupRecord record);
    // Drops the oldest records beyond `mostRecords`; the store does it after
    // every change.
    void trim();
    // The group opened: a count becomes 0; an absent one stays absent.
    void markRead();
    // The group ended: the text is kept, every own record still queued or
    // waiting fails with it, then the note is inserted.
    void end(const std::string& text, ClassicGroupRecord note);
    // The first record with the same id becomes `record`; false when none.
    bool replace(ClassicGroupRecord record);
    // This user's reaction on the record `id`; false when it was not taken.
    bool react(std::string_view id, std::string_view me, std::vector<std::uint32_t> e, std::uint64_t t,
               std::string_view i, std::uint64_t nowMS);
    // A member's reaction letter on the record `id` written by `author`;
    // notes, another author's record and own records not yet sent take none.
    bool reactionReceived(std::string_view id, std::string_view author, std::string_view sender,
                          std::vector<std::uint32_t> e, std::uint64_t t, std::string_view i, std::uint64_t nowMS);

    // The stored JSON: one member per field, byte fields in standard
    // Base64, absent optionals left out. Written into storage that wipes
    // what it releases: the text holds file keys.
    PlainString encode() const;
    // The inverse; GroupStoreError storage for text that is not such a
    // file (a missing key, a wrong type, a number out of range, an unknown
    // status). Unknown keys are ignored.
    static GroupChatFile decode(std::string_view text);

    friend bool operator==(const GroupChatFile&, const GroupChatFile&) = default;
};

}  // namespace qel

// Group chat files: insertion by time, the changes of the group operations,
// the record's reaction rules and the stored JSON both ways.

#include "QELClassicMessaging/Groups/Store/GroupChatFile.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qel::testing {
namespace {

using Status = ClassicGroupRecord::Status;

// The stored JSON holds reaction scalars as plain decimal numbers, so this one appears as 128077
// in the byte-for-byte test and the next one as 10084.
constexpr std::uint32_t thumbs = 0x1F44D;
constexpr std::uint32_t heart = 0x2764;

// The outgoing flag follows from the status: queued, waiting, sent and failed make an outgoing
// record, received and note do not. The author does not follow from it, so a test that cares about
// own records has to pass "me" itself, or an outgoing record still carries "bob".
ClassicGroupRecord text(const std::string& id, std::int64_t at, Status status = Status::received,
                        const std::string& author = "bob") {
    return ClassicGroupRecord(id, author, status != Status::received && status != Status::note,
                              status == Status::note ? "note" : "text", "hi " + id, std::nullopt, at, status);
}

std::vector<std::string> ids(const GroupChatFile& file) {
    std::vector<std::string> out;
    for (const ClassicGroupRecord& r : file.records) out.push_back(r.id);
    return out;
}

// A new record goes behind all records whose time is not later than its own, so arrival order
// decides between equal times. With a at 5 and b at 9 already in place, c at 5 lands behind a and
// before b, which gives a, c, b.
TEST(GroupChatFileAdd, InsertsByTimeAfterEqualTimes) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> records;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"appends to an empty file", {{"a", 5}}, {"a"}},
        {"older than all goes first", {{"a", 5}, {"b", 9}, {"c", 1}}, {"c", "a", "b"}},
        {"same time as the last goes after it", {{"a", 5}, {"b", 9}, {"c", 9}}, {"a", "b", "c"}},
        {"same time in the middle stays after", {{"a", 5}, {"b", 9}, {"c", 5}}, {"a", "c", "b"}},
        {"negative times order as signed", {{"a", 0}, {"b", -3}}, {"b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupChatFile file("Группа", std::nullopt, {});
        for (const auto& [id, at] : c.records) EXPECT_TRUE(file.add(text(id, at)));
        EXPECT_EQ(ids(file), c.expected);
    }
}

// The second record shares only its id with the first: its earlier time would move it to another
// place and its text would overwrite the stored one. Comparing the whole file with a copy shows
// that neither happens and that the id alone decides.
TEST(GroupChatFileAdd, ARepeatedIdChangesNothing) {
    GroupChatFile file("Группа", std::nullopt, {text("a", 5), text("b", 7)});
    const GroupChatFile before = file;
    ClassicGroupRecord again = text("a", 1);
    again.text = "other";
    EXPECT_FALSE(file.add(again));
    EXPECT_EQ(file, before);
}

// The unread count is optional, and absent is a different state from zero. Marking read does not
// create the count; the first kept record does, and from then on marking read sets it to 0. A
// record whose id is already there is refused by keep and must not be counted twice.
TEST(GroupChatFileChanges, KeepingCountsOnceAndMarkingRead) {
    GroupChatFile file("Группа", std::nullopt, {});
    EXPECT_FALSE(file.unread.has_value());
    file.markRead();
    EXPECT_FALSE(file.unread.has_value()) << "an absent count stays absent";
    EXPECT_TRUE(file.keep(text("a", 1)));
    EXPECT_FALSE(file.keep(text("a", 1)));
    EXPECT_EQ(file.unread, 1);
    // Four new ids, n0 to n3 at times 2 to 5, take the count from 1 to 5.
    for (int i = 0; i < 4; ++i) file.keep(text("n" + std::to_string(i), 2 + i));
    EXPECT_EQ(file.unread, 5);
    file.markRead();
    EXPECT_EQ(file.unread, 0);
}

// Ending a group gives its reason to queued and waiting records as their failure, because they can
// no longer go out. Sent, received and note records keep their status and get no failure.
TEST(GroupChatFileChanges, TheEndFailsOnlyWaitingOwnRecords) {
    ClassicGroupRecord failed = text("f", 4, Status::failed, "me");
    // A record that had failed before the end keeps its own reason, so this text must not be
    // replaced by that of the end.
    failed.failure = "earlier";
    GroupChatFile file("Группа", std::nullopt,
                       {text("q", 1, Status::queued, "me"), text("w", 2, Status::waiting, "me"),
                        text("s", 3, Status::sent, "me"), failed, text("r", 5), text("n", 6, Status::note, "")});
    // Time 7 is later than that of the six records in the file, so the note belongs at the end of
    // the list.
    ClassicGroupRecord note("end", "", false, "note", "Группа удалена", std::nullopt, 7, Status::note);
    file.end("Группа удалена", note);
    EXPECT_EQ(file.ended, "Группа удалена");
    const std::vector<std::pair<Status, std::optional<std::string>>> expected = {
        {Status::failed, "Группа удалена"}, {Status::failed, "Группа удалена"}, {Status::sent, std::nullopt},
        {Status::failed, "earlier"},        {Status::received, std::nullopt},  {Status::note, std::nullopt},
        {Status::note, std::nullopt},
    };
    // The loop below indexes both lists with the same counter, so a difference in size has to stop
    // the test here.
    ASSERT_EQ(file.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(file.records[i].id);
        EXPECT_EQ(file.records[i].status, expected[i].first);
        EXPECT_EQ(file.records[i].failure, expected[i].second);
    }
    EXPECT_EQ(file.records.back().id, "end");
}

// The replacement is matched by id and takes over the whole record, here with a new status and
// epoch. An id that is not in the file returns false and adds nothing, unlike add and keep.
TEST(GroupChatFileChanges, ReplaceTakesTheFirstWithTheId) {
    GroupChatFile file("Группа", std::nullopt, {text("a", 1, Status::queued, "me")});
    ClassicGroupRecord sent = file.records[0];
    sent.status = Status::sent;
    sent.epoch = 3;
    EXPECT_TRUE(file.replace(sent));
    EXPECT_EQ(file.records[0], sent);
    const GroupChatFile before = file;
    EXPECT_FALSE(file.replace(text("zz", 1)));
    EXPECT_EQ(file, before);
}

// Kind and status both have to allow it: the kind must be text or file, and the status received or
// sent. An unsupported record is refused although it was received, and an own text is refused as
// long as it is queued.
TEST(GroupRecordReactions, WhichRecordsTakeThem) {
    struct Case {
        const char* name;
        const char* kind;
        Status status;
        bool takes;
    };
    const Case cases[] = {
        {"received text", "text", Status::received, true}, {"received file", "file", Status::received, true},
        {"note", "note", Status::note, false},            {"unsupported", "unsupported", Status::received, false},
        {"own sent", "text", Status::sent, true},          {"own queued", "text", Status::queued, false},
        {"own waiting", "file", Status::waiting, false},  {"own failed", "text", Status::failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicGroupRecord r = text("a", 1, c.status);
        // The helper only makes the kinds text and note, so the kind of the case is set
        // afterwards.
        r.kind = c.kind;
        EXPECT_EQ(r.takesReactions(), c.takes);
    }
}

// A successful call returns a changed copy and leaves the record it was called on as it was; a
// refused one returns nothing. That is why r still has no reactions further down, while once holds
// the first one.
TEST(GroupRecordReactions, ReactingKeepsTheRestOfTheRecord) {
    ClassicGroupRecord r = text("a", 1);
    r.size = 10;
    EXPECT_TRUE(r.chips("me").empty());
    const auto once = r.reacting("me", {thumbs}, 1000, "l1", 1000);
    ASSERT_TRUE(once.has_value());
    ASSERT_TRUE(once->reactions.has_value());
    EXPECT_EQ(*once->reactions, (std::vector<GroupRecordReaction>{{"me", {thumbs}, 1000, "l1"}}));
    EXPECT_EQ(once->size, 10);
    EXPECT_FALSE(once->reacting("me", {heart}, 999, "l2", 1000).has_value()) << "an older one loses";
    // This is asked of r, which has no earlier reaction that could win, so only the distance
    // between the reaction's time and the last argument, 1000, can refuse it.
    EXPECT_FALSE(r.reacting("me", {heart}, 1000 + 129'600'001, "l2", 1000).has_value()) << "too far ahead";
    const auto both = once->reacting("ann", {thumbs}, 1001, "l3", 1000);
    ASSERT_TRUE(both.has_value());
    // Two authors with the same scalar share one chip: its count is 2, and the flag is true
    // because "me" is one of them.
    EXPECT_EQ(both->chips("me"), (std::vector<ClassicReactionChip>{{thumbs, 2, true}}));
}

// A reaction letter names both the record and its author, and both have to match: "r" belongs to
// bob, so the same id with "eve" is refused. The record must also take reactions by its kind and
// status. A refused letter leaves the file unchanged.
TEST(GroupChatFileChanges, AReactionLetterOnlyWhereItMayLand) {
    GroupChatFile file("Группа", std::nullopt,
                       {text("r", 1), text("n", 2, Status::note, ""), text("q", 3, Status::queued, "me"),
                        text("s", 4, Status::sent, "me")});
    struct Case {
        const char* name;
        const char* id;
        const char* author;
        bool taken;
    };
    const Case cases[] = {
        {"a member's record", "r", "bob", true},    {"a note", "n", "", false},
        {"another author named", "r", "eve", false}, {"own record still queued", "q", "me", false},
        {"own record sent", "s", "me", true},        {"no such record", "x", "bob", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so a reaction taken in one case cannot show up in
        // the next.
        GroupChatFile copy = file;
        EXPECT_EQ(copy.reactionReceived(c.id, c.author, "ann", {heart}, 10, "l", 10), c.taken);
        if (!c.taken) {
            EXPECT_EQ(copy, file);
            continue;
        }
        for (const ClassicGroupRecord& r : copy.records) {
            if (r.id == c.id) {
                EXPECT_EQ(r.chips("ann"), (std::vector<ClassicReactionChip>{{heart, 1, true}}));
            }
        }
    }
    GroupChatFile mine = file;
    EXPECT_TRUE(mine.react("r", "me", {thumbs}, 5, "m1", 5));
    // Both reactions have time 5, so the letter id breaks the tie: "m0" sorts before "m1" and
    // loses, and the thumbs chip stays.
    EXPECT_FALSE(mine.react("r", "me", {heart}, 5, "m0", 5)) << "equal time, earlier letter";
    EXPECT_EQ(mine.records[0].chips("me"), (std::vector<ClassicReactionChip>{{thumbs, 1, true}}));
}

// Sets each optional field of a record, with values at the edges of their types: the largest
// unsigned 32-bit epoch, the largest signed 64-bit needAt, the largest unsigned 64-bit reaction
// time and a negative record time. A narrower or wrongly signed type on the way through JSON would
// change one of them. A new optional field belongs here too, or the round trip tests will not
// cover it.
ClassicGroupRecord full() {
    ClassicGroupRecord r("id1", "bob", true, "file", "отчёт.pdf", 12345, -7, Status::failed);
    r.failure = "нет связи";
    r.epoch = 4'294'967'295u;
    r.blob = Bytes{0, 1, 2, 250};
    r.need = 3;
    r.needAt = 9'223'372'036'854'775'807;
    // Present but empty, which is not the same as absent: it has to be written as "" and read back
    // as an empty value.
    r.payload = PlainBytes{};
    r.reactions = std::vector<GroupRecordReaction>{{"ann", {thumbs, heart}, 18'446'744'073'709'551'615u, "x"},
                                                   {"me", {}, 0, ""}};
    r.fileBlob = "b";
    r.fileKey.emplace(1, 'k');
    r.fileSHA = "s";
    r.fileKind = "document";
    return r;
}

// The quotes in the title make the writer escape them. The bare file covers the opposite end, with
// no ended text, no count and no records.
TEST(GroupChatFileJSON, EveryFieldBothWays) {
    GroupChatFile file("Группа \"1\"", "конец", {full(), text("plain", 1)});
    file.unread = 3;
    EXPECT_EQ(GroupChatFile::decode(file.encode()), file);
    GroupChatFile bare("t", std::nullopt, {});
    EXPECT_EQ(GroupChatFile::decode(bare.encode()), bare);
    GroupChatFile emptyReactions("t", std::nullopt, {text("a", 1)});
    // Makes the list present but empty. If the writer left it out like an absent one, the decoded
    // record would have no list and the comparison would fail.
    emptyReactions.records[0].reactions.emplace();
    EXPECT_EQ(GroupChatFile::decode(emptyReactions.encode()), emptyReactions);
}

// The stored text itself: members in the order they are written, no
// spaces, text outside ASCII as it is, byte fields in Base64. A file
// written before reads and is written again to the very same bytes.
TEST(GroupChatFileJSON, TheStoredTextIsWrittenByteForByte) {
    // The adjacent literals join into one string without any separator. The bytes 0, 1, 2, 250 of
    // the blob stand in it as "AAEC+g==", and the second record ends after its status because
    // absent optionals are not written, not even as null.
    const std::string stored =
        R"({"title":"Группа \"1\"","ended":"конец","records":[{"id":"id1","author":"bob","outgoing":true,)"
        R"("kind":"file","text":"отчёт.pdf","size":12345,"at":-7,"status":"failed","failure":"нет связи",)"
        R"("epoch":4294967295,"blob":"AAEC+g==","need":3,"needAt":9223372036854775807,"payload":"",)"
        R"("reactions":[{"author":"ann","e":[128077,10084],"t":18446744073709551615,"i":"x"},)"
        R"({"author":"me","e":[],"t":0,"i":""}],"fileBlob":"b","fileKey":"k","fileSHA":"s",)"
        R"("fileKind":"document"},{"id":"plain","author":"bob","outgoing":false,"kind":"text","text":"hi plain",)"
        R"("at":1,"status":"received"}],"unread":3})";
    GroupChatFile file("Группа \"1\"", "конец", {full(), text("plain", 1)});
    file.unread = 3;
    const PlainString written = file.encode();
    EXPECT_EQ(std::string_view(written), stored);
    const GroupChatFile read = GroupChatFile::decode(stored);
    EXPECT_EQ(read, file);
    EXPECT_EQ(std::string_view(read.encode()), stored);
}

// The JSON library's default object keeps its keys sorted, so the expected lists are alphabetical
// and say nothing about the order in the stored text. What counts here is the set of keys: an
// absent ended or unread leaves no key behind either.
TEST(GroupChatFileJSON, ARecordWithoutOptionalsHasSevenKeys) {
    GroupChatFile file("t", std::nullopt, {text("a", 1)});
    const nlohmann::json value = nlohmann::json::parse(file.encode());
    std::vector<std::string> keys;
    for (const auto& [key, v] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"records", "title"}));
    std::vector<std::string> recordKeys;
    for (const auto& [key, v] : value["records"][0].items()) recordKeys.push_back(key);
    EXPECT_EQ(recordKeys, (std::vector<std::string>{"at", "author", "id", "kind", "outgoing", "status", "text"}));
    EXPECT_EQ(value["records"][0]["status"], "received");
}

TEST(GroupChatFileJSON, StatusesAsTheirTexts) {
    const std::pair<Status, const char*> table[] = {{Status::received, "received"}, {Status::queued, "queued"},
                                                    {Status::waiting, "waiting"},   {Status::sent, "sent"},
                                                    {Status::failed, "failed"},     {Status::note, "note"}};
    for (const auto& [status, spelled] : table) {
        SCOPED_TRACE(spelled);
        EXPECT_EQ(ClassicGroupRecord::statusText(status), spelled);
        EXPECT_EQ(ClassicGroupRecord::statusNamed(spelled), status);
    }
    // The lookup is case-sensitive, and an unknown name gives an empty result instead of an
    // exception.
    EXPECT_FALSE(ClassicGroupRecord::statusNamed("Sent").has_value());
}

TEST(GroupChatFileJSON, RefusesWhatIsNotAFile) {
    // The record is left without its closing brace so that withRecord can append more members; the
    // "}]}" there closes the record, the list and the file.
    const std::string record = R"({"id":"a","author":"b","outgoing":false,"kind":"text","text":"x","at":1,"status":"sent")";
    const auto withRecord = [&](const std::string& extra) {
        return R"({"title":"t","records":[)" + record + extra + "}]}";
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Numbers are checked against the range of their field and not cut down to it: 4294967296 is
    // one more than an unsigned 32-bit epoch can hold, and 9223372036854775808 one more than a
    // signed 64-bit time can.
    const Case refused[] = {
        {"not JSON", "{"},
        {"an array", "[]"},
        {"no title", R"({"records":[]})"},
        {"no records", R"({"title":"t"})"},
        {"title a number", R"({"title":1,"records":[]})"},
        {"records an object", R"({"title":"t","records":{}})"},
        {"unread a string", R"({"title":"t","records":[],"unread":"1"})"},
        {"unread a fraction", R"({"title":"t","records":[],"unread":1.5})"},
        {"a record missing its status",
         R"({"title":"t","records":[{"id":"a","author":"b","outgoing":false,"kind":"text","text":"x","at":1}]})"},
        {"an unknown status",
         R"({"title":"t","records":[{"id":"a","author":"b","outgoing":false,"kind":"text","text":"x","at":1,"status":"read"}]})"},
        {"outgoing a number",
         R"({"title":"t","records":[{"id":"a","author":"b","outgoing":0,"kind":"text","text":"x","at":1,"status":"sent"}]})"},
        {"at beyond 64 bits signed",
         R"({"title":"t","records":[{"id":"a","author":"b","outgoing":false,"kind":"text","text":"x","at":9223372036854775808,"status":"sent"}]})"},
        {"epoch beyond 32 bits", withRecord(R"(,"epoch":4294967296)")},
        {"epoch negative", withRecord(R"(,"epoch":-1)")},
        {"blob not Base64", withRecord(R"(,"blob":"a")")},
        {"blob with whitespace", withRecord(R"(,"blob":"AA== ")")},
        {"reaction without i", withRecord(R"(,"reactions":[{"author":"a","e":[1],"t":1}])")},
        {"reaction scalar negative", withRecord(R"(,"reactions":[{"author":"a","e":[-1],"t":1,"i":"x"}])")},
        {"reaction time negative", withRecord(R"(,"reactions":[{"author":"a","e":[],"t":-1,"i":"x"}])")},
        {"reactions an object", withRecord(R"(,"reactions":{})")},
        {"a record not an object", R"({"title":"t","records":[1]})"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            (void)GroupChatFile::decode(c.text);
            // Reached only when decode returned normally. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "decoded";
        } catch (const GroupStoreError& error) {
            // Only GroupStoreError is caught, so an exception of the JSON library or the Base64
            // reader that got out of decode would fail the test. Callers can rely on one error
            // type and the storage code for a malformed file.
            EXPECT_EQ(error.code(), GroupStoreError::Code::storage);
        }
    }
    // The same base record decodes once its addition is acceptable, which shows that the refusals
    // above come from the added member. The epoch stands after the unknown nested object, so
    // reading has to carry on past it.
    const GroupChatFile kept = GroupChatFile::decode(withRecord(R"(,"later":{"x":[1]},"epoch":7)"));
    ASSERT_EQ(kept.records.size(), 1u);
    EXPECT_EQ(kept.records[0].epoch, 7u) << "unknown keys are ignored";
}

}  // namespace
}  // namespace qel::testing

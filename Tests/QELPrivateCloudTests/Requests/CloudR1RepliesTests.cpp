/*
 * Runs hand-written JSON replies through the CloudR1Replies readers and checks which ones are
 * accepted, which are refused, and with which error code. The tests are tables of named cases:
 * small builders put together the JSON text, reply() parses it into a Reply, and the reader under
 * test takes that Reply. Refusals go through expectOutcome, which tells a malformed reply
 * (invalidReply) from a well-formed one that speaks of something other than what was asked
 * (changed). The cases sit in pairs around a limit, so the last accepted value and the first
 * refused one are both fixed. The shared id, sha and durability constants feed several builders,
 * so changing one shifts the expected values in many tests.
 */
#include "QELPrivateCloud/Requests/CloudR1Replies.h"

#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace qel {
namespace {

// Parsing happens here, before a reader sees the reply, so the JSON of a refusal case must still
// pass StrictJSON. Otherwise the case would test the parser and not the reader's own rule. Without
// a body argument, r.body stays nullopt, which is different from an empty body.
Reply reply(const std::string& json, std::optional<Bytes> body = std::nullopt) {
    Reply r;
    r.line = Bytes(json.begin(), json.end());
    r.fields = StrictJSON::object(r.line, StrictJSON::frameDepth);
    r.body = std::move(body);
    return r;
}

// Both values follow the lowercase hex rules checked in IdentifierAndDigestRules: 32 characters
// for an identifier, 64 for a digest. Their letters differ, so std::string(32, 'b') can serve
// elsewhere as a valid identifier that is not this one.
const std::string id = std::string(32, 'a');
const std::string sha = std::string(64, 'b');
// A bare key and value without outer braces, to be spliced into a larger object. The surrounding
// text must supply the commas.
const std::string durability = R"("durability":{"level":"copy_only","evidence":null})";

// The argument is pasted after the durability object, just before the closing brace, so it has to
// begin with its own comma, as in R"(,"other":[1])".
std::string itemJSON(const std::string& overrides = "") {
    // Later keys would repeat a key; callers give whole item texts where a key changes.
    return R"({"id":")" + id + R"(","rev":2,"size":150000,"sha256":")" + sha +
           R"(","committed_at":1000,"expires_at":null,"kind":"permanent",)" + durability + overrides + "}";
}

// Mirrors the values in itemJSON() field by field. The two must be changed together, since several
// tests compare the parsed text with this object or ask for it by its id, size and digest.
CloudR1Item permanentItem() {
    return CloudR1Item{id, 2, 150000, Hex::decode(sha, 32), CloudR1Kind::permanent, 1000, std::nullopt};
}

// ok means that no exception came out; the other two stand for the two CloudR1Error codes that
// these tests expect.
enum class Outcome { ok, invalid, changed };

// Expectations placed inside the callable still count when it returns normally. An exception of
// another type is not caught here; it leaves the helper and fails the test, so a parser error
// cannot pass for a refusal.
void expectOutcome(Outcome expected, const std::function<void()>& read) {
    try {
        read();
        // Reached when nothing was thrown, so this fails if a refusal was expected.
        EXPECT_EQ(expected, Outcome::ok);
    } catch (const CloudR1Error& e) {
        if (expected == Outcome::ok) {
            ADD_FAILURE() << "refused with " << e.what();
        } else {
            // The code is compared too, because a reader that refuses for the wrong reason must
            // fail the case.
            EXPECT_EQ(e.code(), expected == Outcome::invalid ? CloudR1Error::Code::invalidReply
                                                             : CloudR1Error::Code::changed);
        }
    }
}

// Accepted numbers are plain digits from 0 to 9007199254740991, which is 2^53 - 1; the next
// integer is refused even though it fits in 64 bits. The form counts as well as the value: 1.0 and
// 1e2 are whole numbers, yet both are refused, and so is "12" in quotes.
TEST(CloudR1RepliesTest, NumberRule) {
    struct Case {
        const char* name;
        std::string json;
        // nullopt marks a case that must be refused as invalid.
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"twoDigits", R"({"n":12})", 12},
        {"zero", R"({"n":0})", 0},
        {"largest", R"({"n":9007199254740991})", 9007199254740991},
        {"twoToThe53", R"({"n":9007199254740992})", std::nullopt},
        {"beyondInt64", R"({"n":99999999999999999999})", std::nullopt},
        {"minus", R"({"n":-1})", std::nullopt},
        {"point", R"({"n":1.0})", std::nullopt},
        {"exponent", R"({"n":1e2})", std::nullopt},
        {"text", R"({"n":"12"})", std::nullopt},
        {"null", R"({"n":null})", std::nullopt},
        {"missing", R"({"m":1})", std::nullopt},
        {"bool", R"({"n":true})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = reply(c.json);
        if (c.expected) {
            // Called outside expectOutcome, so a wrongly refused number throws out of the loop and
            // the later cases do not run.
            EXPECT_EQ(CloudR1Replies::number(r.fields, "n"), *c.expected);
        } else {
            expectOutcome(Outcome::invalid, [&] { CloudR1Replies::number(r.fields, "n"); });
        }
    }
}

// Each text is tried under both rules, which shows that they do not overlap: 32 lowercase hex
// characters make an identifier and not a digest, and 64 make a digest and not an identifier. The
// neighbours 30 and 34 have even lengths, so a check for whole bytes alone would let them through.
TEST(CloudR1RepliesTest, IdentifierAndDigestRules) {
    struct Case {
        const char* name;
        std::string text;
        bool identifier;
        bool digest;
    };
    const Case cases[] = {
        {"lower32", std::string(32, 'f'), true, false},
        {"upper32", std::string(31, 'f') + "F", false, false},
        {"thirty", std::string(30, '0'), false, false},
        {"thirtyFour", std::string(34, '0'), false, false},
        {"lower64", std::string(64, '9'), false, true},
        {"nonHex64", std::string(63, '9') + "g", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = reply(R"({"v":")" + c.text + R"("})");
        expectOutcome(c.identifier ? Outcome::ok : Outcome::invalid,
                      [&] { EXPECT_EQ(CloudR1Replies::identifier(r.fields.find("v")), c.text); });
        expectOutcome(c.digest ? Outcome::ok : Outcome::invalid,
                      [&] {
                          const Bytes read = CloudR1Replies::digest(r.fields.find("v"));
                          // The digest comes back as 32 raw bytes, not as the 64 characters of the
                          // reply.
                          EXPECT_EQ(read, Hex::decode(c.text, 32));
                      });
    }
    // A null value pointer has to end in a refusal, not in a dereference.
    expectOutcome(Outcome::invalid, [] { CloudR1Replies::identifier(nullptr); });
    // This has 32 characters that would all be valid in an identifier, but it is a JSON number
    // without quotes. It shows that the type is checked and not just the characters.
    const Reply number = reply(R"({"v":11111111111111111111111111111111})");
    expectOutcome(Outcome::invalid, [&] { CloudR1Replies::identifier(number.fields.find("v")); });
}

// The expiry rule depends on the kind. A permanent item needs expires_at present and null, so
// leaving the key out is refused too; a temp item needs a number later than committed_at. The
// durability object must be exactly copy_only with an explicit null evidence, while an unknown key
// beside the known ones is ignored.
TEST(CloudR1RepliesTest, ItemObject) {
    // Stops after the digest, so that a case can supply its own times, kind and durability. Cases
    // that change an earlier field write the whole object, since repeating a key would be a
    // different test.
    const std::string head = R"({"id":")" + id + R"(","rev":2,"size":150000,"sha256":")" + sha + R"(",)";
    struct Case {
        const char* name;
        std::string json;
        std::optional<CloudR1Item> expected;
    };
    CloudR1Item temp = permanentItem();
    temp.kind = CloudR1Kind::temp;
    // One past the commit time of 1000, the smallest expiry that a temp item may have. The
    // tempExpiresAtCommit case uses 1000 itself and is refused.
    temp.expiresAt = 1001;
    const Case cases[] = {
        {"permanent", itemJSON(), permanentItem()},
        {"temp", head + R"("committed_at":1000,"expires_at":1001,"kind":"temp",)" + durability + "}", temp},
        {"extraKeyIgnored", itemJSON(R"(,"other":[1])"), permanentItem()},
        {"tempExpiresAtCommit", head + R"("committed_at":1000,"expires_at":1000,"kind":"temp",)" + durability + "}",
         std::nullopt},
        {"tempWithoutExpiry", head + R"("committed_at":1000,"expires_at":null,"kind":"temp",)" + durability + "}",
         std::nullopt},
        {"permanentWithExpiry",
         head + R"("committed_at":1000,"expires_at":2000,"kind":"permanent",)" + durability + "}", std::nullopt},
        {"noExpiresAtKey", head + R"("committed_at":1000,"kind":"permanent",)" + durability + "}", std::nullopt},
        {"twoHosts", head + R"("committed_at":1000,"expires_at":null,"kind":"permanent","durability":{"level":"two_hosts","evidence":null}})",
         std::nullopt},
        {"evidenceMissing", head + R"("committed_at":1000,"expires_at":null,"kind":"permanent","durability":{"level":"copy_only"}})",
         std::nullopt},
        {"evidenceNotNull", head + R"("committed_at":1000,"expires_at":null,"kind":"permanent","durability":{"level":"copy_only","evidence":{}}})",
         std::nullopt},
        {"durabilityMissing", head + R"("committed_at":1000,"expires_at":null,"kind":"permanent"})", std::nullopt},
        {"kindOther", head + R"("committed_at":1000,"expires_at":null,"kind":"Permanent",)" + durability + "}",
         std::nullopt},
        {"revZero", R"({"id":")" + id + R"(","rev":0,"size":150000,"sha256":")" + sha +
                        R"(","committed_at":1000,"expires_at":null,"kind":"permanent",)" + durability + "}",
         std::nullopt},
        {"sizeZero", R"({"id":")" + id + R"(","rev":2,"size":0,"sha256":")" + sha +
                         R"(","committed_at":1000,"expires_at":null,"kind":"permanent",)" + durability + "}",
         std::nullopt},
        {"shortDigest", R"({"id":")" + id + R"(","rev":2,"size":1,"sha256":")" + std::string(62, 'b') +
                            R"(","committed_at":1000,"expires_at":null,"kind":"permanent",)" + durability + "}",
         std::nullopt},
        {"upperId", R"({"id":")" + std::string(32, 'A') + R"(","rev":2,"size":1,"sha256":")" + sha +
                        R"(","committed_at":1000,"expires_at":null,"kind":"permanent",)" + durability + "}",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = reply(c.json);
        if (c.expected) {
            EXPECT_EQ(CloudR1Replies::item(r.fields), *c.expected);
        } else {
            expectOutcome(Outcome::invalid, [&] { CloudR1Replies::item(r.fields); });
        }
    }
}

// The arguments are raw JSON text, so a string value carries its own quotes ("\"account\"") while
// null and numbers do not. They are positional and share one type, so two swapped arguments still
// compile. With the defaults, used and reserved take 30 from the quota: a quota of 100 needs a
// free value of 70.
std::string policy(const std::string& quota, const std::string& freeBytes, const std::string& quotaSource,
                   const std::string& ttl = "3600", const std::string& ttlSource = "\"global\"",
                   const std::string& used = "10", const std::string& reserved = "20",
                   const std::string& maxPart = "65536", const std::string& maxObject = "8388608",
                   const std::string& keyTag = "null") {
    return R"({"quota_bytes":)" + quota + R"(,"free_bytes":)" + freeBytes + R"(,"temp_ttl_s":)" + ttl +
           R"(,"used_bytes":)" + used + R"(,"reserved_bytes":)" + reserved + R"(,"quota_source":)" + quotaSource +
           R"(,"ttl_source":)" + ttlSource + R"(,"max_part_bytes":)" + maxPart + R"(,"max_object_bytes":)" +
           maxObject + R"(,"policy_rev":1,"key_tag":)" + keyTag + R"(,"scope":")" + id +
           R"(","server_time":5000})";
}

// Free space must equal quota less used less reserved, with a floor of zero: 100 - 60 - 50 is -10,
// so 0 is accepted and 1 is refused. A null quota goes together with null free space and the
// source "unset", and a null lifetime likewise needs the source "unset". In quotaSourceUnset the
// sum is right (1000 - 30 = 970), so the source alone causes the refusal.
TEST(CloudR1RepliesTest, Policy) {
    struct Case {
        const char* name;
        std::string json;
        bool accepted;
    };
    const Case cases[] = {
        {"freeIsQuotaLessUsedAndReserved", policy("100", "70", "\"account\""), true},
        {"freeOtherwise", policy("100", "69", "\"account\""), false},
        {"freeClampedToZero", policy("100", "0", "\"global\"", "3600", "\"global\"", "60", "50"), true},
        {"freeNegativeDifferenceNotZero", policy("100", "1", "\"global\"", "3600", "\"global\"", "60", "50"), false},
        {"noQuota", policy("null", "null", "\"unset\""), true},
        {"noQuotaButFree", policy("null", "5", "\"unset\""), false},
        {"noQuotaSourceAccount", policy("null", "null", "\"account\""), false},
        {"quotaSourceUnset", policy("1000", "970", "\"unset\""), false},
        {"quotaSourceOther", policy("1000", "970", "\"user\""), false},
        {"noTemporary", policy("null", "null", "\"unset\"", "null", "\"unset\""), true},
        {"ttlSourceUnsetWithTTL", policy("null", "null", "\"unset\"", "10", "\"unset\""), false},
        {"ttlNullSourceGlobal", policy("null", "null", "\"unset\"", "null", "\"global\""), false},
        {"ttlZero", policy("null", "null", "\"unset\"", "0", "\"global\""), false},
        {"partZero", policy("null", "null", "\"unset\"", "1", "\"global\"", "0", "0", "0"), false},
        {"part65537", policy("null", "null", "\"unset\"", "1", "\"global\"", "0", "0", "65537"), false},
        {"maxObjectZero", policy("null", "null", "\"unset\"", "1", "\"global\"", "0", "0", "1", "0"), false},
        {"keyTagUpper", policy("null", "null", "\"unset\"", "1", "\"global\"", "0", "0", "1", "1",
                               "\"" + std::string(32, 'C') + "\""),
         false},
        {"quotaText", policy("\"100\"", "70", "\"account\""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = reply(c.json);
        expectOutcome(c.accepted ? Outcome::ok : Outcome::invalid, [&] { CloudR1Replies::info(r); });
    }

    // Uses values unlike the defaults, so that a reader which mixes up two fields shows. The 32
    // characters cut from sha form a valid key tag.
    const CloudR1Info read = CloudR1Replies::info(reply(policy("100", "70", "\"account\"", "3600", "\"global\"", "10",
                                                               "20", "1000", "20000000", "\"" + sha.substr(0, 32) + "\"")));
    EXPECT_EQ(read.scope, id);
    EXPECT_EQ(read.keyTag, sha.substr(0, 32));
    EXPECT_EQ(read.quota, 100);
    EXPECT_EQ(read.free, 70);
    EXPECT_EQ(read.temporarySeconds, 3600);
    // The reply said 20000000, so a larger object limit is lowered to 8388608 and not refused. The
    // part size is treated differently: 65537 is refused in the table above, and the 1000 given
    // here comes through unchanged.
    EXPECT_EQ(read.maxObject, 8388608);
    EXPECT_EQ(read.part, 1000);
    EXPECT_EQ(read.serverTime, 5000);
    // A null key_tag is accepted and read as no tag, whereas the loop below shows that a missing
    // key is refused.
    EXPECT_FALSE(CloudR1Replies::info(reply(policy("null", "null", "\"unset\""))).keyTag);

    // Every key of the policy is needed: dropping any one is a refusal.
    const std::string whole = policy("100", "70", "\"account\"");
    // This list must match the keys that policy() writes. For a name not in the text, find()
    // returns npos and replace() throws std::out_of_range.
    for (const char* key : {"quota_bytes", "free_bytes", "temp_ttl_s", "used_bytes", "reserved_bytes", "quota_source",
                            "ttl_source", "max_part_bytes", "max_object_bytes", "policy_rev", "key_tag", "scope",
                            "server_time"}) {
        SCOPED_TRACE(key);
        std::string renamed = whole;
        const std::string quoted = std::string("\"") + key + "\"";
        // Renaming instead of cutting keeps the text valid JSON, with no commas to repair: "scope"
        // becomes "xscope" and its value stays in place.
        renamed.replace(renamed.find(quoted), quoted.size(), std::string("\"x") + key + "\"");
        const Reply r = reply(renamed);
        expectOutcome(Outcome::invalid, [&] { CloudR1Replies::info(r); });
    }
}

// The character is repeated 32 times to form the identifier, so it must be a lowercase hex digit
// if the item is meant to be accepted.
std::string itemWithId(char c) {
    return R"({"id":")" + std::string(32, c) + R"(","rev":1,"size":1,"sha256":")" + sha +
           R"(","committed_at":1,"expires_at":null,"kind":"permanent",)" + durability + "}";
}

// At the first item the text holds just the opening bracket, so its size is 1 and no comma is
// added. An empty list gives "[]".
std::string items(std::initializer_list<char> ids) {
    std::string out = "[";
    for (char c : ids) out += (out.size() > 1 ? "," : "") + itemWithId(c);
    return out + "]";
}

// A page holds at most eight items with no repeated id. A next value is refused on an empty page,
// and also when it equals the cursor the page was asked with, since following it would request the
// same page again. In eightItems the last id is made of 7s and next of e's, so next need not be
// the id of the last item.
TEST(CloudR1RepliesTest, ListPage) {
    const std::string next = std::string(32, 'e');
    struct Case {
        const char* name;
        std::string json;
        // The cursor sent with the request; nullopt means that the page was asked for without one.
        std::optional<std::string> cursor;
        bool accepted;
    };
    const Case cases[] = {
        {"eightItems", R"({"items":)" + items({'0', '1', '2', '3', '4', '5', '6', '7'}) + R"(,"next":")" + next + "\"}",
         std::nullopt, true},
        {"nineItems",
         R"({"items":)" + items({'0', '1', '2', '3', '4', '5', '6', '7', '8'}) + R"(,"next":")" + next + "\"}",
         std::nullopt, false},
        {"repeatedId", R"({"items":)" + items({'1', '1'}) + R"(,"next":null})", std::nullopt, false},
        {"emptyLastPage", R"({"items":[],"next":null})", std::nullopt, true},
        {"emptyWithNext", R"({"items":[],"next":")" + next + "\"}", std::nullopt, false},
        {"nextEqualsCursor", R"({"items":)" + items({'1'}) + R"(,"next":")" + next + "\"}", next, false},
        {"nextOtherThanCursor", R"({"items":)" + items({'1'}) + R"(,"next":")" + next + "\"}", std::string(32, 'd'),
         true},
        {"nextMissing", R"({"items":)" + items({'1'}) + "}", std::nullopt, false},
        {"nextUpper", R"({"items":)" + items({'1'}) + R"(,"next":")" + std::string(32, 'E') + "\"}", std::nullopt,
         false},
        {"elementNotObject", R"({"items":[1],"next":null})", std::nullopt, false},
        {"itemBroken", R"({"items":[{"id":"x"}],"next":null})", std::nullopt, false},
        {"itemsNotArray", R"({"items":{},"next":null})", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = reply(c.json);
        expectOutcome(c.accepted ? Outcome::ok : Outcome::invalid, [&] { CloudR1Replies::page(r, c.cursor); });
    }
    // The ids come in descending order, so a reader that sorted them would fail the check on the
    // first item.
    const CloudR1Replies::Page page = CloudR1Replies::page(reply(R"({"items":)" + items({'3', '1'}) + R"(,"next":null})"),
                                                           std::nullopt);
    // ASSERT and not EXPECT, because the next check indexes the vector and must not run if it is
    // empty.
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].id, std::string(32, '3'));  // reply order kept
    EXPECT_FALSE(page.next);
}

// Follows the replies of an upload from binding a key tag to the commit. A ready item that is well
// formed but has another id, size or digest counts as changed, and so does another valid key tag.
// In the uploading and write replies, a foreign id counts as invalid instead.
TEST(CloudR1RepliesTest, BindBeginWriteCommit) {
    const std::string tag = std::string(32, 'c');
    const Bytes digestBytes = Hex::decode(sha, 32);
    const std::string ready = R"({"state":"ready","item":)" + itemJSON() + "}";
    // An upload begun for `id` of 150000 bytes at server time 10, answered with these fields.
    const auto begin = [&](const std::string& state, const std::string& replyID, int nextOffset, int maxPart,
                           int until) {
        return CloudR1Replies::begun(reply(R"({"state":")" + state + R"(","id":")" + replyID +
                                           R"(","next_offset":)" + std::to_string(nextOffset) +
                                           R"(,"max_part_bytes":)" + std::to_string(maxPart) +
                                           R"(,"upload_until":)" + std::to_string(until) + "}"),
                                     id, 150000, digestBytes, 10);
    };
    struct Case {
        const char* name;
        // Stored as a callable, so the reply is built and read when its case runs, under that
        // case's trace. The lambdas capture by reference and are valid only while the locals above
        // exist.
        std::function<void()> read;
        Outcome expected;
    };
    const Case cases[] = {
        {"bindSame", [&] { CloudR1Replies::bound(reply(R"({"key_tag":")" + tag + "\"}"), tag); }, Outcome::ok},
        {"bindOther", [&] { CloudR1Replies::bound(reply(R"({"key_tag":")" + std::string(32, 'd') + "\"}"), tag); },
         Outcome::changed},
        {"bindMalformed", [&] { CloudR1Replies::bound(reply(R"({"key_tag":")" + std::string(31, 'c') + "\"}"), tag); },
         Outcome::invalid},
        {"readyCommit", [&] { CloudR1Replies::accepted(reply(ready), id, 150000, digestBytes); }, Outcome::ok},
        {"readyOtherSize", [&] { CloudR1Replies::accepted(reply(ready), id, 149999, digestBytes); }, Outcome::changed},
        {"readyOtherDigest", [&] { CloudR1Replies::accepted(reply(ready), id, 150000, Bytes(32, 0)); },
         Outcome::changed},
        {"readyOtherId", [&] { CloudR1Replies::accepted(reply(ready), std::string(32, 'b'), 150000, digestBytes); },
         Outcome::changed},
        {"readyStateMissing", [&] { CloudR1Replies::accepted(reply(R"({"item":)" + itemJSON() + "}"), id, 150000, digestBytes); },
         Outcome::invalid},
        {"readyItemBroken",
         [&] { CloudR1Replies::accepted(reply(R"({"state":"ready","item":{"id":1}})"), id, 150000, digestBytes); },
         Outcome::invalid},
        {"beginReady", [&] { EXPECT_TRUE(CloudR1Replies::begun(reply(ready), id, 150000, digestBytes, 10).ready); },
         Outcome::ok},
        {"beginUploading",
         [&] {
             // An upload that already has bytes: the reply's offset and part size must come
             // through as sent, with ready false.
             const auto b = begin("uploading", id, 65536, 32768, 11);
             EXPECT_FALSE(b.ready);
             EXPECT_EQ(b.nextOffset, 65536);
             EXPECT_EQ(b.maxPart, 32768);
         },
         Outcome::ok},
        {"beginAtSize", [&] { begin("uploading", id, 150000, 1, 11); }, Outcome::ok},
        {"beginPastSize", [&] { begin("uploading", id, 150001, 1, 11); }, Outcome::invalid},
        {"beginUntilNotAfterServerTime", [&] { begin("uploading", id, 0, 1, 10); }, Outcome::invalid},
        {"beginOtherId", [&] { begin("uploading", std::string(32, 'b'), 0, 1, 11); }, Outcome::invalid},
        {"beginOtherState", [&] { begin("open", id, 0, 1, 11); }, Outcome::invalid},
        {"beginPartTooLarge", [&] { begin("uploading", id, 0, 65537, 11); }, Outcome::invalid},
        {"writeEnd", [&] { CloudR1Replies::written(reply(R"({"id":")" + id + R"(","next_offset":300})"), id, 100, 200); },
         Outcome::ok},
        {"writeShort", [&] { CloudR1Replies::written(reply(R"({"id":")" + id + R"(","next_offset":299})"), id, 100, 200); },
         Outcome::invalid},
        {"writeOtherId",
         [&] { CloudR1Replies::written(reply(R"({"id":")" + std::string(32, 'b') + R"(","next_offset":300})"), id, 100, 200); },
         Outcome::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOutcome(c.expected, c.read);
    }
}

// Opening compares the item in the reply with the one asked for, then checks the reading time. A
// missing item or a non-object in its place counts as changed, while an object that does not parse
// as an item is invalid. Reading then requires offset, size and body length to agree with the
// request.
TEST(CloudR1RepliesTest, OpenAndRead) {
    const std::string lease = std::string(32, '7');
    const CloudR1Item asked = permanentItem();
    // The same id, size and digest as the permanent item, differing just in kind and expiry. The
    // itemOther case thus shows that the comparison covers more than the content.
    CloudR1Item temp = asked;
    temp.kind = CloudR1Kind::temp;
    temp.expiresAt = 2000;
    const std::string tempJSON = R"({"id":")" + id + R"(","rev":2,"size":150000,"sha256":")" + sha +
                                 R"(","committed_at":1000,"expires_at":2000,"kind":"temp",)" + durability + "}";
    // Both parts must bring their own leading comma; an empty itemPart leaves the item out
    // altogether.
    auto open = [&](const std::string& itemPart, const std::string& times) {
        return reply(R"({"lease":")" + lease + "\"" + itemPart + times + "}");
    };
    struct Case {
        const char* name;
        // Parsed while the table is being built, so text that the parser rejects would end the
        // test before the first case.
        Reply r;
        const CloudR1Item* item;
        Outcome expected;
    };
    const Case cases[] = {
        {"same", open(",\"item\":" + itemJSON(), R"(,"read_until":200,"server_time":100)"), &asked, Outcome::ok},
        {"itemMissing", open("", R"(,"read_until":200,"server_time":100)"), &asked, Outcome::changed},
        {"itemNotObject", open(",\"item\":[]", R"(,"read_until":200,"server_time":100)"), &asked, Outcome::changed},
        {"itemBroken", open(R"(,"item":{"id":1})", R"(,"read_until":200,"server_time":100)"), &asked,
         Outcome::invalid},
        {"itemOther", open(",\"item\":" + itemJSON(), R"(,"read_until":200,"server_time":100)"), &temp,
         Outcome::changed},
        {"untilNotAfterTime", open(",\"item\":" + itemJSON(), R"(,"read_until":100,"server_time":100)"), &asked,
         Outcome::invalid},
        {"tempUntilAtExpiry", open(",\"item\":" + tempJSON, R"(,"read_until":2000,"server_time":100)"), &temp,
         Outcome::ok},
        {"tempUntilPastExpiry", open(",\"item\":" + tempJSON, R"(,"read_until":2001,"server_time":100)"), &temp,
         Outcome::invalid},
        {"timeMissing", open(",\"item\":" + itemJSON(), R"(,"read_until":200)"), &asked, Outcome::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked outside expectOutcome for the refused replies as well: the lease must stay
        // readable when opened() rejects the rest of the same reply.
        EXPECT_EQ(CloudR1Replies::lease(c.r), lease);
        expectOutcome(c.expected, [&] { CloudR1Replies::opened(c.r, *c.item); });
    }
    expectOutcome(Outcome::invalid, [&] { CloudR1Replies::lease(reply(R"({"lease":null})")); });

    struct ReadCase {
        const char* name;
        std::string json;
        std::optional<Bytes> body;
        Outcome expected;
    };
    const ReadCase reads[] = {
        {"exact", R"({"offset":10,"size":3})", Bytes{1, 2, 3}, Outcome::ok},
        {"bodyOneShort", R"({"offset":10,"size":3})", Bytes{1, 2}, Outcome::invalid},
        {"noBody", R"({"offset":10,"size":3})", std::nullopt, Outcome::invalid},
        {"sizeOther", R"({"offset":10,"size":2})", Bytes{1, 2, 3}, Outcome::invalid},
        {"offsetOther", R"({"offset":11,"size":3})", Bytes{1, 2, 3}, Outcome::invalid},
        {"offsetMissing", R"({"size":3})", Bytes{1, 2, 3}, Outcome::invalid},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.name);
        const Reply r = reply(c.json, c.body);
        // The extra parentheses around the expected bytes are needed because the preprocessor
        // would otherwise split the macro arguments at the commas inside the braces.
        expectOutcome(c.expected, [&] { EXPECT_EQ(CloudR1Replies::read(r, 10, 3), (Bytes{1, 2, 3})); });
    }
}

// A proof needs the level "two_hosts", the very item asked for, and a body of at most 32768 bytes.
// The level belongs to the reply itself; the durability inside the item still reads copy_only.
// Here another item or a missing one is invalid, where opened() reports changed.
TEST(CloudR1RepliesTest, ProofAnswer) {
    const CloudR1Item asked = permanentItem();
    struct Case {
        const char* name;
        std::string json;
        std::optional<Bytes> body;
        bool accepted;
    };
    const Case cases[] = {
        {"twoHosts", R"({"level":"two_hosts","item":)" + itemJSON() + "}", Bytes(32768, 1), true},
        {"copyOnly", R"({"level":"copy_only","item":)" + itemJSON() + "}", Bytes(10, 1), false},
        {"bodyTooLarge", R"({"level":"two_hosts","item":)" + itemJSON() + "}", Bytes(32769, 1), false},
        {"noBody", R"({"level":"two_hosts","item":)" + itemJSON() + "}", std::nullopt, false},
        {"itemOther", R"({"level":"two_hosts","item":)" + itemWithId('1') + "}", Bytes(10, 1), false},
        {"itemMissing", R"({"level":"two_hosts"})", Bytes(10, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = reply(c.json, c.body);
        expectOutcome(c.accepted ? Outcome::ok : Outcome::invalid, [&] { CloudR1Replies::proved(r, asked); });
    }
}

}  // namespace
}  // namespace qel

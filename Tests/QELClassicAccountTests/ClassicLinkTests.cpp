// The greeting's features and limits, the hello's fields and the ticket forms.

#include "AccountTestSupport.h"

#include "QELAccountHello/GreetingError.h"
#include "QELClassicAccount/ClassicTickets.h"
#include "QELClassicAccount/Link/ClassicGreeting.h"

#include "../QELChannelTests/ChannelTestSupport.h"

namespace qel::testing {
namespace {

using Code = ClassicAccountError::Code;

// Collects the feature words from a raw greeting line, so that checkFeatures() can be given both
// the bytes and the set it expects beside them. A missing or non-array "features" gives an empty
// set, and entries that are not strings are skipped. Being a set, it also merges repeated words.
std::set<std::string> wordsOf(const std::string& line) {
    std::set<std::string> words;
    const StrictJSONObject object = StrictJSON::object(bytesOf(line), 64);
    if (const StrictJSONValue* f = object.find("features"); f && f->arrayValue()) {
        for (const auto& w : *f->arrayValue()) {
            if (w.stringValue()) words.insert(*w.stringValue());
        }
    }
    return words;
}

// Runs both steps on one line, the features first and then the limits read from the object they
// return, and gives the code of whichever step refuses. No value means both accepted. Only
// ClassicAccountError is caught, so any other exception leaves the function and fails the test.
std::optional<Code> greetingCode(const std::string& line) {
    try {
        const StrictJSONObject g = ClassicGreeting::checkFeatures(bytesOf(line), wordsOf(line));
        (void)ClassicGreeting::readLimits(g);
    } catch (const ClassicAccountError& e) {
        return e.code();
    }
    return std::nullopt;
}

// Makes a greeting with count words. "users-1" is the first of them, so the loop starts at 1:
// features(3) lists users-1, w1 and w2. The extra text goes in after the array as it is and has to
// bring its own leading comma.
std::string features(int count, const std::string& extra = "") {
    std::string line = R"({"features":["users-1")";
    for (int i = 1; i < count; ++i) line += ",\"w" + std::to_string(i) + "\"";
    return line + "]" + extra + "}";
}

// Covers what makes a greeting unusable. All these refusals have the one code unsupported, whether
// the fault lies in the features or in the limits.
TEST(ClassicGreetingTest, FeatureRules) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<Code> expected;
    };
    // Sixteen words are accepted and seventeen refused. "users-1" must be there, while "servers-1"
    // or "devices-1" refuses the greeting even beside it. A blob or chunk limit that is present
    // must be a positive 64-bit integer: 9223372036854775808 is 2^63, one more than the type
    // holds. A tts_chars of 0 is let through.
    const std::vector<Case> cases = {
        {"sixteen words", features(16), std::nullopt},
        {"seventeen words", features(17), Code::unsupported},
        {"no members", "{}", Code::unsupported},
        {"no features", R"({"limits":{}})", Code::unsupported},
        {"features not an array", R"({"features":"users-1"})", Code::unsupported},
        {"empty array", R"({"features":[]})", Code::unsupported},
        {"no users-1", R"({"features":["room-1"]})", Code::unsupported},
        {"servers-1", R"({"features":["users-1","servers-1"]})", Code::unsupported},
        {"devices-1", R"({"features":["users-1","devices-1"]})", Code::unsupported},
        {"blob zero", features(1, R"(,"limits":{"blob":0})"), Code::unsupported},
        {"blob negative", features(1, R"(,"limits":{"blob":-5})"), Code::unsupported},
        {"blob a string", features(1, R"(,"limits":{"blob":"5"})"), Code::unsupported},
        {"chunk a fraction", features(1, R"(,"limits":{"chunk":1.5})"), Code::unsupported},
        {"chunk past 64 bits", features(1, R"(,"limits":{"chunk":9223372036854775808})"), Code::unsupported},
        {"tts zero is not an error", features(1, R"(,"limits":{"tts_chars":0})"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(greetingCode(c.line), c.expected);
    }
    // The words are given by hand because the line is not JSON. Such a line raises GreetingError,
    // a different type from the ClassicAccountError of the table above.
    EXPECT_THROW(ClassicGreeting::checkFeatures(bytesOf("not json"), {"users-1"}), GreetingError);
}

// Checks the values a greeting yields once it is accepted, including what stands in for limits
// that are absent or unusable.
TEST(ClassicGreetingTest, Limits) {
    struct Case {
        const char* name;
        std::string extra;
        std::int64_t chunk;
        std::int64_t blob;
        std::optional<std::int64_t> tts;
    };
    // Without limits the chunk is 1048576 (1 MiB), the blob 33554432 (32 MiB) and the speech limit
    // 5000. The chunk default is also its ceiling: 4194304 is cut to 1048576, while 1000 stays. A
    // "limits" that is not an object counts as absent. An absent tts_chars gives 5000, but one
    // that is 0 or a string gives no value, so the two cases must stay apart.
    const std::vector<Case> cases = {
        {"none", "", 1048576, 33554432, 5000},
        {"chunk capped", R"(,"limits":{"chunk":4194304})", 1048576, 33554432, 5000},
        {"small chunk", R"(,"limits":{"chunk":1000,"blob":7})", 1000, 7, 5000},
        {"limits an array", R"(,"limits":[1,2])", 1048576, 33554432, 5000},
        {"limits a string", R"(,"limits":"x")", 1048576, 33554432, 5000},
        {"tts zero", R"(,"limits":{"tts_chars":0})", 1048576, 33554432, std::nullopt},
        {"tts text", R"(,"limits":{"tts_chars":"9"})", 1048576, 33554432, std::nullopt},
        {"tts given", R"(,"limits":{"tts_chars":700})", 1048576, 33554432, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = features(1, c.extra);
        // readLimits() works on the object that checkFeatures() returns, so the features are
        // judged before any limit is read.
        const auto limits = ClassicGreeting::readLimits(ClassicGreeting::checkFeatures(bytesOf(line), wordsOf(line)));
        EXPECT_EQ(limits.attachmentChunk, c.chunk);
        EXPECT_EQ(limits.attachmentLimit, c.blob);
        EXPECT_EQ(limits.advertisedTTSChars, c.tts);
    }
}

// helloFields() starts from the caller's fields and adds to them by the server's features and the
// two flags at the end.
TEST(ClassicGreetingTest, HelloFields) {
    using Object = CanonicalValue::Object;
    const Object mine{{"login", CanonicalValue("alice")}, {"version", CanonicalValue("mine")}};
    const Object plain = ClassicGreeting::helloFields({"users-1"}, "12.5", mine, false, true);
    EXPECT_EQ(plain, mine);  // offerProof alone adds nothing; no version without the feature
    // With "client-version-1" the computed version replaces the caller's own "mine"; build "12.5"
    // gives 0.1.1.03012. The first flag adds private_cloud, and cloud_proof stays out until the
    // second flag is set too.
    const Object versioned = ClassicGreeting::helloFields({"users-1", "client-version-1"}, "12.5", mine, true, false);
    EXPECT_EQ(*versioned.at("version").stringValue(), "0.1.1.03012");
    EXPECT_EQ(versioned.at("private_cloud").integerValue(), 1);
    EXPECT_FALSE(versioned.contains("cloud_proof"));
    const Object both = ClassicGreeting::helloFields({"users-1"}, std::nullopt, mine, true, true);
    EXPECT_EQ(both.at("cloud_proof").integerValue(), 1);
    // The forbidden features are refused here as well, so a hello cannot be built from a set that
    // did not go through checkFeatures().
    EXPECT_THROW(ClassicGreeting::helloFields({"users-1", "devices-1"}, std::nullopt, mine, false, false),
                 ClassicAccountError);
}

// hex() gives bytes only for a lower-case string of exactly the asked length, counted in bytes:
// "00ff" is two. A wrong length, upper-case digits, a number or a missing field gives no value
// instead of an exception.
TEST(ClassicReplyFieldsTest, HexAndRevision) {
    const StrictJSONObject fields = StrictJSON::object(
        bytesOf(R"({"a":"00ff","b":"00FF","c":5,"rev":12,"z":"0"})"), 32);
    EXPECT_EQ(ClassicReplyFields::hex(fields, "a", 2), (Bytes{0x00, 0xff}));
    EXPECT_FALSE(ClassicReplyFields::hex(fields, "a", 3));
    EXPECT_FALSE(ClassicReplyFields::hex(fields, "b", 2));
    EXPECT_FALSE(ClassicReplyFields::hex(fields, "c", 1));
    EXPECT_FALSE(ClassicReplyFields::hex(fields, "missing", 1));
    EXPECT_EQ(ClassicReplyFields::revision(fields), 12);
    // The highest revision is 9007199254740991, which is 2^53 - 1, and the next integer is
    // refused. The written form matters too: 1.0 and 1e2 are whole numbers in value, yet neither
    // is accepted.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> revs = {
        {"0", 0},          {"9007199254740991", 9007199254740991}, {"9007199254740992", std::nullopt},
        {"-1", std::nullopt}, {"1.0", std::nullopt}, {"1e2", std::nullopt}, {"\"1\"", std::nullopt},
    };
    for (const auto& [text, expected] : revs) {
        SCOPED_TRACE(text);
        // The text goes into the JSON unquoted, so the row with its own quotes becomes a string
        // and the others stay numbers.
        const StrictJSONObject r = StrictJSON::object(bytesOf(R"({"rev":)" + text + "}"), 32);
        EXPECT_EQ(ClassicReplyFields::revision(r), expected);
    }
}

// A transcription ticket has 1 to 4096 characters, with "=" allowed only as a run at the end after
// something else. A speaking ticket is stricter: the prefix "kt1", then exactly two non-empty
// parts, with two "=" accepted at the end and three refused.
TEST(ClassicTicketTest, TicketForms) {
    EXPECT_TRUE(ClassicTranscription::validTicket("abc"));
    EXPECT_TRUE(ClassicTranscription::validTicket("a-._~+/9=="));
    EXPECT_TRUE(ClassicTranscription::validTicket(std::string(4096, 'a')));
    EXPECT_FALSE(ClassicTranscription::validTicket(std::string(4097, 'a')));
    EXPECT_FALSE(ClassicTranscription::validTicket(""));
    EXPECT_FALSE(ClassicTranscription::validTicket("=abc"));
    EXPECT_FALSE(ClassicTranscription::validTicket("ab=c"));
    EXPECT_FALSE(ClassicTranscription::validTicket("a b"));
    EXPECT_TRUE(ClassicSpeaking::validTicket("kt1.abc.d_-=="));
    EXPECT_FALSE(ClassicSpeaking::validTicket("kt1.abc"));
    EXPECT_FALSE(ClassicSpeaking::validTicket("kt1.abc.def.ghi"));
    EXPECT_FALSE(ClassicSpeaking::validTicket("kt1..def"));
    EXPECT_FALSE(ClassicSpeaking::validTicket("kt1.abc.d==="));
    EXPECT_FALSE(ClassicSpeaking::validTicket("kt2.abc.def"));
    // The stand-in's form passes both rules.
    EXPECT_TRUE(ClassicTranscription::validTicket("kt1.abc.def"));
}

// The link over a real framed channel: the greeting is judged, the hello
// carries its fields and a reply with a body is refused.
TEST(ClassicLinkTest, OpensAChannelAndRefusesAHelloReplyWithABody) {
    asio::io_context io;
    auto transport = std::make_shared<MemoryTransport>();
    // The raw JSON and the word set are filled in separately here, so they have to name the same
    // features.
    AccountGreeting greeting;
    greeting.json = bytesOf(R"({"features":["users-1","client-version-1"],"limits":{"chunk":2048}})");
    greeting.features = {"users-1", "client-version-1"};
    ClassicLink link = runToEnd(io, ClassicLink::open(io.get_executor(), ChannelSessionStart(greeting, transport),
                                                      std::make_shared<ManualClock>()));
    // The chunk limit of 2048 is below the 1048576 ceiling and so reaches the link unchanged.
    EXPECT_EQ(link.attachmentChunk, 2048);
    // The hello is started without waiting for its end, because it cannot finish until the reply
    // is fed in below.
    auto hello = start(io, link.entering("resume", {{"login", CanonicalValue("alice")}}, false, false));
    // A newline ends the request line, so waiting for it means the whole hello has been written
    // before its text is searched.
    runUntil(io, [&] { return transport->written().find('\n') != std::string::npos; });
    // The server offers "client-version-1", so a version is sent. This value is the one
    // serverVersion() falls back to when it has no usable build.
    EXPECT_NE(transport->written().find(R"("version":"0.1.1.0")"), std::string::npos);
    // The reply says ok and gives its body a length of 0. Carrying "blob" at all is enough for the
    // hello to be refused with invalidReply.
    transport->feed(R"({"blob":0,"i":1,"ok":true})" "\n");
    runUntil(io, [&] { return hello->done; });
    EXPECT_EQ(accountCode(hello->error), Code::invalidReply);
    link.channel->close();

    // Here open() itself has to fail, on the forbidden "servers-1", before any hello is sent. A
    // fresh transport keeps this apart from the exchange above.
    AccountGreeting refused;
    refused.json = bytesOf(R"({"features":["users-1","servers-1"]})");
    refused.features = {"users-1", "servers-1"};
    EXPECT_EQ(codeOf(accountError(io, ClassicLink::open(io.get_executor(),
                                                        ChannelSessionStart(refused, std::make_shared<MemoryTransport>())))),
              Code::unsupported);
}

}  // namespace
}  // namespace qel::testing

// The camera and screen signals of a call: the readers' bounds, what this
// side writes reading back the same, and the two snapshot parts.

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Calls/ClassicShareSignal.h"
#include "QELClassicMessaging/Calls/ClassicVideoSignal.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Kind = ClassicVideoSignal::Kind;
using ShareKind = ClassicShareSignal::Kind;

// Throws on text that is not JSON, which read() reports as a mistake in the test row.
StrictJSONObject parse(const std::string& text) { return StrictJSON::object(bytesOf(text), 32); }

// The signal read from `body` (the fields inside the braces, envelope
// included), or none when it was refused with the one reader error.
template <class Signal>
std::optional<Signal> read(const std::string& type, const std::string& body) {
    // Declared outside both try blocks because they handle different things: the first catches a
    // badly written row, the second a refusal by the signal reader.
    StrictJSONObject fields;
    try {
        // Builds the type, a call id of 32 zeros, and then the body. The comma is added just for a
        // non-empty body, since a trailing comma is not JSON; call_video_key, for one, has no
        // fields of its own.
        fields = parse(R"({"type":")" + type + R"(","call_id":")" + std::string(32, '0') + "\"" +
                       (body.empty() ? "" : "," + body) + "}");
    } catch (const std::exception&) {
        // Without this, a typing mistake in a row marked as refused would look like the refusal
        // the row expects, and the test would pass for the wrong reason.
        ADD_FAILURE() << "not JSON: " << body;
        return std::nullopt;
    }
    try {
        // Other exception types are not caught here, so they end the test as a failure. A refusal
        // has to be a ClassicMailboxError with the code invalid.
        return Signal::parse(type, fields);
    } catch (const ClassicMailboxError& error) {
        EXPECT_EQ(error.code(), ClassicMailboxError::Code::invalid);
        return std::nullopt;
    }
}

// Repeats one value: frags(3, 7) gives [7,7,7], and a count of zero gives []. The accepted list of
// 64 equal numbers therefore also shows that duplicates are not refused.
std::string frags(int count, int value) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(value);
    return text + "]";
}

// One reader case: the name appears in failure output, the body holds the fields without braces or
// envelope, and accepted says whether the reader must take it.
struct Row {
    std::string name;
    std::string type;
    std::string body;
    bool accepted;
};

// The size fields that start and quality signals have in common. Each row adds the rest, audio and
// auto for a start or kbps and reason for a quality, so a row can leave one out.
const std::string start480 = R"("width":270,"height":480,"fps":30,"quality":"480p30")";
// The five required fields of a report. The optional dropped is appended by the rows that test it,
// while the row that lacks late writes its body out in full.
const std::string report = R"("received":10,"lost":1,"late":0,"assemble_ms":12,"decoded_fps":30)";

TEST(VideoSignals, ReaderBounds) {
    // The refused rows mostly change one thing in an otherwise valid body, so the refusal has one
    // cause. Limits come in pairs: width 8192 and 8193, fps 120 and 121, 64 and 65 fragments,
    // fragment 65534 and 65535, frame id 4294967295 and 4294967296. Integer fields want plain
    // digits, so 7.0, 1e3 and -0 are refused. The measured values assemble_ms and decoded_fps take
    // fractions, but 1e400 does not fit a double. The quality name is not compared with the size:
    // width 8192 passes with 480p30.
    const std::vector<Row> rows{
        {"start", "call_video_start", start480 + R"(,"audio":false,"auto":true)", true},
        {"start auto false", "call_video_start", start480 + R"(,"audio":false,"auto":false)", true},
        {"start with audio", "call_video_start", start480 + R"(,"audio":true,"auto":true)", false},
        {"start without auto", "call_video_start", start480 + R"(,"audio":false)", false},
        {"fps 120", "call_video_start", R"("width":270,"height":480,"fps":120,"quality":"480p30","audio":false,"auto":true)", true},
        {"fps 121", "call_video_start", R"("width":270,"height":480,"fps":121,"quality":"480p30","audio":false,"auto":true)", false},
        {"fps 0", "call_video_start", R"("width":270,"height":480,"fps":0,"quality":"480p30","audio":false,"auto":true)", false},
        {"width 1", "call_video_start", R"("width":1,"height":480,"fps":30,"quality":"480p30","audio":false,"auto":true)", false},
        {"width 8192", "call_video_start", R"("width":8192,"height":480,"fps":30,"quality":"480p30","audio":false,"auto":true)", true},
        {"width 8193", "call_video_start", R"("width":8193,"height":480,"fps":30,"quality":"480p30","audio":false,"auto":true)", false},
        {"width as text", "call_video_start", R"("width":"270","height":480,"fps":30,"quality":"480p30","audio":false,"auto":true)", false},
        {"width 7.0", "call_video_start", R"("width":7.0,"height":480,"fps":30,"quality":"480p30","audio":false,"auto":true)", false},
        // A leading zero never gets this far: the frame's JSON reader refuses it.
        {"width 1e3", "call_video_start", R"("width":1e3,"height":480,"fps":30,"quality":"480p30","audio":false,"auto":true)", false},
        {"case name as quality", "call_video_start", R"("width":270,"height":480,"fps":30,"quality":"low","audio":false,"auto":true)", false},
        {"screen quality name", "call_video_start", R"("width":270,"height":480,"fps":30,"quality":"1080p30","audio":false,"auto":true)", false},
        {"quality manual", "call_video_quality", start480 + R"(,"kbps":1000,"reason":"manual")", true},
        {"quality kbps 0", "call_video_quality", start480 + R"(,"kbps":0,"reason":"network")", false},
        {"quality kbps 1000001", "call_video_quality", start480 + R"(,"kbps":1000001,"reason":"network")", false},
        {"quality reason ended", "call_video_quality", start480 + R"(,"kbps":1000,"reason":"ended")", false},
        {"quality without size", "call_video_quality", R"("kbps":1000,"reason":"cpu")", false},
        {"stop seq_limit", "call_video_stop", R"("reason":"seq_limit")", true},
        {"stop manual", "call_video_stop", R"("reason":"manual")", false},
        {"stop without reason", "call_video_stop", "", false},
        {"watch", "call_video_watch", R"("watching":false)", true},
        {"watch as number", "call_video_watch", R"("watching":1)", false},
        {"key", "call_video_key", "", true},
        {"nack empty", "call_video_nack", R"("frame_id":0,"frags":[])", true},
        {"nack 64", "call_video_nack", R"("frame_id":4294967295,"frags":)" + frags(64, 65534), true},
        {"nack 65", "call_video_nack", R"("frame_id":1,"frags":)" + frags(65, 1), false},
        {"nack 65535", "call_video_nack", R"("frame_id":1,"frags":[3,65535])", false},
        {"nack frame 2^32", "call_video_nack", R"("frame_id":4294967296,"frags":[])", false},
        {"nack frags not array", "call_video_nack", R"("frame_id":1,"frags":3)", false},
        {"nack fragment -0", "call_video_nack", R"("frame_id":1,"frags":[-0])", false},
        {"report", "call_video_report", report, true},
        {"report without late", "call_video_report", R"("received":10,"lost":1,"assemble_ms":12,"decoded_fps":30)", false},
        {"report dropped 3", "call_video_report", report + R"(,"dropped":3)", true},
        {"report dropped -1", "call_video_report", report + R"(,"dropped":-1)", false},
        {"report received 1e9", "call_video_report", R"("received":1000000000,"lost":0,"late":0,"assemble_ms":0,"decoded_fps":0)", true},
        {"report received 1e9+1", "call_video_report", R"("received":1000000001,"lost":0,"late":0,"assemble_ms":0,"decoded_fps":0)", false},
        {"assemble 12.5", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":12.5,"decoded_fps":30)", true},
        {"assemble -0", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":-0,"decoded_fps":30)", true},
        {"assemble -1", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":-1,"decoded_fps":30)", false},
        {"assemble 1000000", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":1000000,"decoded_fps":30)", true},
        {"assemble 1000000.5", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":1000000.5,"decoded_fps":30)", false},
        {"assemble 1e400", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":1e400,"decoded_fps":30)", false},
        {"decoded 7.0", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":1,"decoded_fps":7.0)", true},
        {"decoded 2.5e1", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":1,"decoded_fps":2.5e1)", true},
        {"decoded as text", "call_video_report", R"("received":1,"lost":0,"late":0,"assemble_ms":1,"decoded_fps":"7")", false},
        {"lost 7.0", "call_video_report", R"("received":1,"lost":7.0,"late":0,"assemble_ms":1,"decoded_fps":7)", false},
        {"unknown video type", "call_video_pause", "", false},
        {"a share type", "call_share_key", "", false},
    };
    // A new limit or field needs a row on each side of it; a lone accepted row would also pass
    // with a reader that checks nothing.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares acceptance alone. Whether the values arrive in the right members is left to the
        // next test.
        EXPECT_EQ(read<ClassicVideoSignal>(row.type, row.body).has_value(), row.accepted);
    }
}

TEST(VideoSignals, PayloadsAreKept) {
    // The reason is kept as the text that was sent. This is a different accepted reason from the
    // one in the bounds table.
    const std::optional<ClassicVideoSignal> stop = read<ClassicVideoSignal>("call_video_stop", R"("reason":"relay")");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind, Kind::stop);
    EXPECT_EQ(stop->reason, "relay");
    // True here, while the bounds table reads false, so both values are known to be accepted.
    const std::optional<ClassicVideoSignal> watch = read<ClassicVideoSignal>("call_video_watch", R"("watching":true)");
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->kind, Kind::watch);
    EXPECT_TRUE(watch->watching);
    const std::optional<ClassicVideoSignal> nack =
        read<ClassicVideoSignal>("call_video_nack", R"("frame_id":4294967295,"frags":[0,7,65534])");
    ASSERT_TRUE(nack);
    // The largest accepted id does not fit a signed 32-bit integer, so the member and the literal
    // have to be wider.
    EXPECT_EQ(nack->frameID, 4294967295LL);
    // Order and values are kept, including the lowest index 0 and the highest one allowed, 65534.
    EXPECT_EQ(nack->frags, (std::vector<int>{0, 7, 65534}));
    // The numbers all differ, so two swapped members would show. Both fractions end in a half,
    // which a double holds exactly. The late field is there because the reader demands it.
    const std::optional<ClassicVideoSignal> got = read<ClassicVideoSignal>(
        "call_video_report", R"("received":5,"lost":2,"late":9,"assemble_ms":12.5,"decoded_fps":29.5)");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Kind::report);
    EXPECT_EQ(got->received, 5);
    EXPECT_EQ(got->lost, 2);
    EXPECT_DOUBLE_EQ(got->assembleMS, 12.5);
    EXPECT_DOUBLE_EQ(got->decodedFPS, 29.5);
}

// What this side writes, as the peer reads it after the envelope is added.
StrictJSONObject written(const std::string& type, CanonicalValue::Object fields) {
    // Goes through the same writer that adds the envelope, so the tests read a whole signal and
    // not just the fields. The fields are moved and must not be used by the caller afterwards.
    const Bytes bytes = ClassicVoiceSignals::write(type, std::move(fields), std::string(32, 'a'));
    // Reads the bytes with the strict reader that parse() uses, so output that it refuses throws
    // here, before any signal check.
    return StrictJSON::object(bytes, 32);
}

TEST(VideoSignals, WrittenFieldsReadBack) {
    struct Size {
        ClassicVideoProfile profile;
        std::string text;
    };
    // The expected text of each profile in canonical form, with keys in alphabetical order. The
    // widths agree with nine sixteenths of the height taken down to an even number: 360 gives
    // 202.5 and so 202, 480 gives 270, and 720 gives 405 and so 404.
    const std::vector<Size> sizes{
        {ClassicVideoProfile::low, R"("auto":true,"fps":30,"height":360,"quality":"360p30","width":202)"},
        {ClassicVideoProfile::standard, R"("auto":true,"fps":30,"height":480,"quality":"480p30","width":270)"},
        {ClassicVideoProfile::high, R"("auto":true,"fps":30,"height":720,"quality":"720p30","width":404)"},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.text);
        const Bytes bytes = Canonical::encode(CanonicalValue(ClassicVideoFields::start(size.profile)));
        // The audio key sorts before auto, so it can be put in front of the stored text. Comparing
        // the whole text also catches a missing, additional or reordered field, which reading back
        // would not necessarily do.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"audio":false,)" + size.text + "}");
        // The same fields once more, now with the envelope and through the reader: the exact text
        // above and its acceptance are separate promises.
        EXPECT_EQ(ClassicVideoSignal::parse("call_video_start", written("call_video_start", ClassicVideoFields::start(size.profile))).kind,
                  Kind::start);
        const StrictJSONObject quality = written("call_video_quality", ClassicVideoFields::quality(size.profile, "cpu"));
        EXPECT_EQ(ClassicVideoSignal::parse("call_video_quality", quality).kind, Kind::quality);
        // The arrow binds before the star, so the star unwraps the number's text. Comparing text
        // means the rate must be written as plain digits, the form the reader wants for integers.
        EXPECT_EQ(*quality.find("kbps")->numberText(), std::to_string(kbps(size.profile)));
    }
    // More than the 64 fragments the reader takes. The writer must cut the list, because a longer
    // one would make the peer refuse the whole request.
    std::vector<int> many;
    for (int i = 0; i < 100; ++i) many.push_back(i);
    const ClassicVideoSignal nack =
        ClassicVideoSignal::parse("call_video_nack", written("call_video_nack", ClassicVideoFields::nack(9, many)));
    EXPECT_EQ(nack.frameID, 9);
    // The first 64 are kept, here 0 to 63; the rest are left out without an error.
    EXPECT_EQ(nack.frags, std::vector<int>(many.begin(), many.begin() + 64));
    const ClassicVideoSignal got = ClassicVideoSignal::parse(
        "call_video_report", written("call_video_report", ClassicVideoFields::report(4, 3, 2, 17, 120)));
    EXPECT_EQ(got.received, 4);
    EXPECT_EQ(got.lost, 3);
    EXPECT_DOUBLE_EQ(got.assembleMS, 17);
    EXPECT_DOUBLE_EQ(got.decodedFPS, 120);
    EXPECT_TRUE(ClassicVideoSignal::parse("call_video_watch", written("call_video_watch", ClassicVideoFields::watch(true))).watching);
    EXPECT_EQ(ClassicVideoSignal::parse("call_video_stop", written("call_video_stop", ClassicVideoFields::stop("seq_limit"))).reason,
              "seq_limit");
    // No fields at all: the envelope alone has to make a valid key request.
    EXPECT_EQ(ClassicVideoSignal::parse("call_video_key", written("call_video_key", {})).kind, Kind::key);
}

// The share counterpart of start480. Stream, audio and auto are left to the rows, so that each can
// be missing in turn.
const std::string share1080 = R"("width":1920,"height":1080,"fps":30,"quality":"1080p30")";

TEST(ShareSignals, ReaderBounds) {
    // A share start needs stream, audio and auto, and the stream must be "screen". The quality
    // names differ from the camera's: 1080p30, 1080p60 and 2160p30 are taken here, and 360p30 is
    // refused. As with the camera, name and size are not compared, since width 8192 by 1080 passes
    // as 2160p30. The number rules and the report's optional dropped match the camera's. The last
    // row gives this reader a valid camera type, which it must refuse.
    const std::vector<Row> rows{
        {"start", "call_share_start", R"("stream":"screen",)" + share1080 + R"(,"audio":false,"auto":true)", true},
        {"start auto false", "call_share_start", R"("stream":"screen",)" + share1080 + R"(,"audio":false,"auto":false)", true},
        {"start camera stream", "call_share_start", R"("stream":"camera",)" + share1080 + R"(,"audio":false,"auto":true)", false},
        {"start without stream", "call_share_start", share1080 + R"(,"audio":false,"auto":true)", false},
        {"start without auto", "call_share_start", R"("stream":"screen",)" + share1080 + R"(,"audio":false)", false},
        {"start without audio", "call_share_start", R"("stream":"screen",)" + share1080 + R"(,"auto":true)", false},
        {"start 1080p60", "call_share_start", R"("stream":"screen","width":1920,"height":1080,"fps":60,"quality":"1080p60","audio":false,"auto":true)", true},
        {"start 360p30", "call_share_start", R"("stream":"screen","width":640,"height":360,"fps":30,"quality":"360p30","audio":false,"auto":true)", false},
        {"width 8192", "call_share_start", R"("stream":"screen","width":8192,"height":1080,"fps":30,"quality":"2160p30","audio":false,"auto":true)", true},
        {"width 8193", "call_share_start", R"("stream":"screen","width":8193,"height":1080,"fps":30,"quality":"2160p30","audio":false,"auto":true)", false},
        {"width 1", "call_share_start", R"("stream":"screen","width":1,"height":1080,"fps":30,"quality":"2160p30","audio":false,"auto":true)", false},
        {"fps 0", "call_share_start", R"("stream":"screen","width":1920,"height":1080,"fps":0,"quality":"1080p30","audio":false,"auto":true)", false},
        {"fps 121", "call_share_start", R"("stream":"screen","width":1920,"height":1080,"fps":121,"quality":"1080p30","audio":false,"auto":true)", false},
        {"width as text", "call_share_start", R"("stream":"screen","width":"1920","height":1080,"fps":30,"quality":"1080p30","audio":false,"auto":true)", false},
        {"quality", "call_share_quality", share1080 + R"(,"kbps":4000,"reason":"manual")", true},
        {"quality 1080p60", "call_share_quality", R"("width":1920,"height":1080,"fps":60,"quality":"1080p60","kbps":4000,"reason":"cpu")", true},
        {"quality kbps 0", "call_share_quality", share1080 + R"(,"kbps":0,"reason":"manual")", false},
        {"quality reason ended", "call_share_quality", share1080 + R"(,"kbps":4000,"reason":"ended")", false},
        {"stop seq_limit", "call_share_stop", R"("reason":"seq_limit")", true},
        {"stop manual", "call_share_stop", R"("reason":"manual")", false},
        {"watch", "call_share_watch", R"("watching":true)", true},
        {"watch missing", "call_share_watch", "", false},
        {"key", "call_share_key", "", true},
        {"nack empty", "call_share_nack", R"("frame_id":0,"frags":[])", true},
        {"nack 65", "call_share_nack", R"("frame_id":0,"frags":)" + frags(65, 0), false},
        {"nack 65535", "call_share_nack", R"("frame_id":0,"frags":[65535])", false},
        {"nack frame 2^32", "call_share_nack", R"("frame_id":4294967296,"frags":[])", false},
        {"report", "call_share_report", report, true},
        {"report without late", "call_share_report", R"("received":10,"lost":1,"assemble_ms":12,"decoded_fps":30)", false},
        {"report dropped 3", "call_share_report", report + R"(,"dropped":3)", true},
        {"report dropped -1", "call_share_report", report + R"(,"dropped":-1)", false},
        {"assemble 12.5", "call_share_report", R"("received":1,"lost":0,"late":0,"assemble_ms":12.5,"decoded_fps":30)", true},
        {"assemble 1000000.5", "call_share_report", R"("received":1,"lost":0,"late":0,"assemble_ms":1000000.5,"decoded_fps":30)", false},
        {"integer 7.0", "call_share_report", R"("received":7.0,"lost":0,"late":0,"assemble_ms":1,"decoded_fps":7)", false},
        {"decoded 7.0", "call_share_report", R"("received":7,"lost":0,"late":0,"assemble_ms":1,"decoded_fps":7.0)", true},
        {"unknown share type", "call_share_pause", "", false},
        {"a video type", "call_video_key", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same helper with the other signal type, so both readers are held to the same error
        // code on refusal.
        EXPECT_EQ(read<ClassicShareSignal>(row.type, row.body).has_value(), row.accepted);
    }
}

TEST(ShareSignals, PayloadsAreKept) {
    // Audio may be true for a screen, whereas the camera reader refuses it. Here auto is false,
    // the reverse of the usual start.
    const std::optional<ClassicShareSignal> start = read<ClassicShareSignal>(
        "call_share_start", R"("stream":"screen","width":3840,"height":2160,"fps":30,"quality":"2160p30","audio":true,"auto":false)");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->kind, ShareKind::start);
    EXPECT_EQ(start->width, 3840);
    EXPECT_EQ(start->height, 2160);
    EXPECT_TRUE(start->audio);
    // An upright screen: the width is the smaller side, yet the name is still 2160p30. The two
    // sides must not be swapped or sorted on the way in.
    const std::optional<ClassicShareSignal> quality = read<ClassicShareSignal>(
        "call_share_quality", R"("width":2160,"height":3840,"fps":30,"quality":"2160p30","kbps":9000,"reason":"network")");
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->kind, ShareKind::quality);
    EXPECT_EQ(quality->width, 2160);
    EXPECT_EQ(quality->height, 3840);
    const std::optional<ClassicShareSignal> stop = read<ClassicShareSignal>("call_share_stop", R"("reason":"device")");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->reason, "device");
    // The watching side's signals as this side writes them.
    const StrictJSONObject nack = written("call_share_nack", ClassicVideoFields::nack(3, {1, 2}));
    // The fields come from the camera's field writer, and the type name alone makes them a share
    // signal. A change to those writers therefore has to suit both readers.
    EXPECT_EQ(ClassicShareSignal::parse("call_share_nack", nack).kind, ShareKind::nack);
    // Zero counts and a zero assembly time are valid, so a watcher that has received almost
    // nothing can still report.
    const StrictJSONObject sent = written("call_share_report", ClassicVideoFields::report(1, 0, 0, 0, 120));
    EXPECT_EQ(ClassicShareSignal::parse("call_share_report", sent).kind, ShareKind::report);
}

TEST(CallSnapshotParts, EveryFieldCounts) {
    ClassicVideoSnapshot video;
    // Starts as an equal copy, so the message is the single difference the comparison can find.
    ClassicVideoSnapshot noticed = video;
    noticed.message = "Камера недоступна.";
    EXPECT_NE(video, noticed);
    // Walks the flags through member pointers, setting one at a time on a new copy. A comparison
    // that forgets a flag fails here. Each flag must start false, since setting one that is
    // already true would change nothing. A flag added to the snapshot has to be added to this list
    // to be covered.
    for (bool ClassicVideoSnapshot::*flag :
         {&ClassicVideoSnapshot::available, &ClassicVideoSnapshot::blockedByTCP, &ClassicVideoSnapshot::sending,
          &ClassicVideoSnapshot::offered, &ClassicVideoSnapshot::watching, &ClassicVideoSnapshot::peerWatching}) {
        ClassicVideoSnapshot changed = video;
        changed.*flag = true;
        EXPECT_NE(video, changed);
    }
    ClassicShareSnapshot screen;
    ClassicShareSnapshot withAudio = screen;
    // The screen part has its own comparison, so it is checked separately from the camera's.
    withAudio.audio = true;
    EXPECT_NE(screen, withAudio);
    ClassicVoiceSnapshot call;
    ClassicVoiceSnapshot watched = call;
    // A change deep inside the screen part must make the whole call snapshot differ, or whoever
    // compares snapshots would miss it.
    watched.screen.watching = true;
    EXPECT_NE(call, watched);
    // Back to the unchanged call, so the difference below comes from the camera part and not from
    // the screen flag set before.
    watched = call;
    watched.video.offered = true;
    EXPECT_NE(call, watched);
}

}  // namespace
}  // namespace qel

// A decrypted room message from the contact's seat, read as the room reads
// it: a hello through authentication, a signed operation through its
// signature check, a preview against the preview on show. The first byte
// picks the context (whether a preview is shown and the sender's id).
// Properties: only the canvas's, the wire's and the JSON reader's refusals
// are thrown; an accepted hello leaves an author with a board row and never
// more than twelve; an accepted preview stays on the board, holds at most
// 1,000 points, continues the shown one when it does not start at 0, and an
// eraser's colour is white.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasRoomTables.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using qel::Bytes;
using qel::ByteView;

const std::string ownPID = "0123456789abcdef0123456789abcdef";
const std::string peerPID = "fedcba9876543210fedcba9876543210";

qel::VerifiedBundle bundle(std::string login, std::uint8_t seed) {
    Bytes spki(qel::KeyObject::spkiPrefix.begin(), qel::KeyObject::spkiPrefix.end());
    for (std::size_t i = 0; i < 64; ++i) spki.push_back(static_cast<std::uint8_t>(i * 5 + seed));
    Bytes mldsa(qel::KeyObject::mldsaLength);
    for (std::size_t i = 0; i < mldsa.size(); ++i) mldsa[i] = static_cast<std::uint8_t>(i * 13 + seed);
    qel::VerifiedBundle out;
    out.login = std::move(login);
    out.fingerprint = qel::Fingerprint::of(qel::KeyRole::persona, qel::KeyObject(spki, mldsa)).hex();
    out.identitySPKI = std::move(spki);
    out.mldsaPublicKey = std::move(mldsa);
    return out;
}

qel::CanvasRoomTables tables() {
    Bytes point(65, 7);
    point[0] = 0x04;
    qel::CanvasRoomTables t(Bytes(16, 0x5a), bundle("alice", 1), bundle("bob", 2), ownPID, point, {});
    qel::CanvasSeat seat;
    seat.value = std::string(32, 'b');
    t.seats.emplace(2, seat);
    t.authors.emplace(peerPID, qel::CanvasAuthor{point, {}});
    t.board.addRow(peerPID);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t context = data[0];
    const ByteView text(data + 1, size - 1);
    std::optional<qel::StrictJSONObject> message;
    try {
        message = qel::StrictJSON::object(text, qel::CanvasWire::depth);
    } catch (const qel::GreetingError&) {
        return 0;
    }
    qel::CanvasRoomTables room = tables();
    std::optional<qel::ClassicCanvasStroke> shown;
    if (context & 1) {
        shown = qel::ClassicCanvasStroke{peerPID, 3, 1, (context & 2) ? 0xFFFFFFu : 0x123456u, (context & 2) != 0,
                                         {{1, 1, 4}, {2, 2, 4}}};
    }
    const std::string sender = (context & 4) ? ownPID : peerPID;
    const qel::StrictJSONValue* kind = message->find("t");
    const std::string* type = kind == nullptr ? nullptr : kind->stringValue();
    if (type == nullptr) return 0;
    try {
        if (*type == "hello") {
            const std::optional<std::string> expected = (context & 8) ? std::optional<std::string>() : sender;
            const std::optional<std::string> login = (context & 8) ? std::optional<std::string>() : "bob";
            const std::string pid = room.authenticate(2, *message, expected, login);
            QEL_FUZZ_CHECK(room.authors.contains(pid));
            QEL_FUZZ_CHECK(room.board.hasRow(pid));
            QEL_FUZZ_CHECK(room.authors.size() <= qel::CanvasRoomTables::maxAuthors);
            QEL_FUZZ_CHECK(room.seats.at(2).hellos <= qel::CanvasRoomTables::maxHellos);
        } else if (*type == "op") {
            const std::string* o = qel::CanvasRoomRead::text(*message, "o");
            const std::string* s = qel::CanvasRoomRead::text(*message, "s");
            if (o == nullptr || s == nullptr) return 0;
            const qel::StrictJSONObject op = room.verifiedOp(sender, *o, *s);
            room.board.apply(sender, op, *o, *s);
        } else if (*type == "ink") {
            const std::optional<qel::ClassicCanvasStroke> preview = room.ink(sender, *message, shown);
            if (preview) {
                QEL_FUZZ_CHECK(preview->author == sender);
                QEL_FUZZ_CHECK(!preview->points.empty() && preview->points.size() <= 1000);
                QEL_FUZZ_CHECK(preview->number >= 1 && preview->number <= qel::CanvasBoard::maxNumber);
                QEL_FUZZ_CHECK(!preview->eraser || preview->color == 0xFFFFFFu);
                for (const qel::ClassicCanvasPoint& p : preview->points) {
                    QEL_FUZZ_CHECK(p.x >= 0 && p.x < 1600 && p.y >= 0 && p.y < 1200);
                }
                const qel::StrictJSONValue* index = message->find("i");
                if (index != nullptr && index->numberText() != nullptr && *index->numberText() != "0") {
                    QEL_FUZZ_CHECK(shown && preview->points.size() > shown->points.size());
                    QEL_FUZZ_CHECK(std::equal(shown->points.begin(), shown->points.end(), preview->points.begin()));
                }
            }
        }
    } catch (const qel::CanvasError&) {
    } catch (const qel::WireError&) {
    } catch (const qel::GreetingError&) {
    }
    return 0;
}

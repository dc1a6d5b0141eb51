// A room's check of the contact's hello, fed with edits of a genuine one: a
// real persona key signs a real hello, and the input overwrites or inserts
// bytes at an offset of one of its fields -- the body "o" (keeping or
// re-making the signature), "se" or "sq".
//
//     byte 0    bits 0-1: the field ("o", "se", "sq", "o" signed again)
//               bit 2: the sender's participant id is expected
//               bit 3: the peer's login is required
//               bit 4: insert instead of overwriting
//     bytes 1-2 the offset (big-endian, taken modulo the field's length + 1)
//     the rest  the bytes written there
//
// Properties: only the canvas's, the wire's and the JSON reader's refusals
// are thrown; an edited field that still passes is the genuine one (the
// signature covers the body, and a signature half that is not the signer's
// never verifies); an accepted hello leaves its author and board row, its
// participant id is the body's, and the same hello again is accepted with
// the same id and without counting against the seat; the genuine hello
// itself passes.
#include "../QELWire/FuzzCheck.h"
#include "TestSigner.h"

#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasRoomTables.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using qel::Bytes;
using qel::ByteView;
using qel::StrictJSONObject;
using qel::StrictJSONValue;

const Bytes rawSID(16, 0x5a);
const std::string ownPID = "0123456789abcdef0123456789abcdef";

qel::VerifiedBundle bundleOf(const std::string& login, const qel::test::TestSigner& signer) {
    qel::VerifiedBundle out;
    out.login = login;
    out.identitySPKI = signer.key().spki();
    out.mldsaPublicKey = signer.key().mldsa();
    out.fingerprint = signer.fingerprint(qel::KeyRole::persona).hex();
    return out;
}

Bytes signedBytes(std::string_view body) {
    const std::string_view label("yelto-canvas-1|hello\0", 21);
    Bytes out(label.begin(), label.end());
    out.insert(out.end(), rawSID.begin(), rawSID.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct Genuine {
    qel::test::TestSigner alice{1};
    qel::test::TestSigner bob{2};
    qel::VerifiedBundle own = bundleOf("alice", alice);
    qel::VerifiedBundle peer = bundleOf("bob", bob);
    Bytes ownPoint;
    std::string pid;
    std::string body;
    std::string se;
    std::string sq;

    Genuine() {
        // Ephemeral points: the last 65 bytes of a real P-256 key's SPKI.
        const Bytes ownSPKI = qel::test::TestSigner(3).key().spki();
        ownPoint.assign(ownSPKI.end() - 65, ownSPKI.end());
        const Bytes ephSPKI = qel::test::TestSigner(4).key().spki();
        const Bytes eph(ephSPKI.end() - 65, ephSPKI.end());
        pid = qel::Hex::encode(qel::CanvasWire::pid(rawSID, eph, "bob"));
        StrictJSONObject fields;
        fields.insert("caps", StrictJSONValue::makeArray({}));
        fields.insert("eph", StrictJSONValue::makeString(qel::Base64::encode(eph)));
        fields.insert("login", StrictJSONValue::makeString("bob"));
        fields.insert("pid", StrictJSONValue::makeString(pid));
        fields.insert("v", qel::CanvasWire::numberValue(1));
        body = qel::CanvasWire::bytes(fields, qel::CanvasWire::helloLimit);
        sign(body, se, sq);
    }
    void sign(const std::string& text, std::string& ecdsa, std::string& mldsa) const {
        const Bytes message = signedBytes(text);
        ecdsa = qel::Base64::encode(bob.ecdsa(message));
        mldsa = qel::Base64::encode(bob.mldsa(message));
    }
};

const Genuine& genuine() {
    static const Genuine made;
    return made;
}

StrictJSONObject hello(const std::string& o, const std::string& se, const std::string& sq) {
    StrictJSONObject out;
    out.insert("t", StrictJSONValue::makeString("hello"));
    out.insert("o", StrictJSONValue::makeString(o));
    out.insert("se", StrictJSONValue::makeString(se));
    out.insert("sq", StrictJSONValue::makeString(sq));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const Genuine& g = genuine();
    const std::uint8_t flags = data[0];
    const std::size_t offset = std::size_t{data[1]} << 8 | data[2];
    const std::string patch(reinterpret_cast<const char*>(data + 3), size - 3);
    const int field = flags & 3;
    std::string o = g.body;
    std::string se = g.se;
    std::string sq = g.sq;
    std::string& edited = field == 1 ? se : field == 2 ? sq : o;
    const std::string original = edited;
    const std::size_t at = offset % (edited.size() + 1);
    if (flags & 16) {
        edited.insert(at, patch);
    } else {
        edited.replace(at, std::min(patch.size(), edited.size() - at), patch);
    }
    if (field == 3) g.sign(o, se, sq);
    const StrictJSONObject message = hello(o, se, sq);

    qel::CanvasRoomTables room(rawSID, g.own, g.peer, ownPID, g.ownPoint, {});
    room.seats.emplace(2, qel::CanvasSeat{});
    room.seats.at(2).value = std::string(32, 'b');
    const std::optional<std::string> expected = (flags & 4) ? std::optional<std::string>(g.pid) : std::nullopt;
    const std::optional<std::string> login = (flags & 8) ? std::optional<std::string>("bob") : std::nullopt;
    bool accepted = false;
    try {
        const std::string pid = room.authenticate(2, message, expected, login);
        accepted = true;
        if (field != 3) QEL_FUZZ_CHECK(edited == original);
        QEL_FUZZ_CHECK(room.authors.contains(pid));
        QEL_FUZZ_CHECK(room.board.hasRow(pid));
        const StrictJSONObject body = qel::StrictJSON::object(qel::bytesOf(o), qel::CanvasWire::depth);
        const StrictJSONValue* said = body.find("pid");
        QEL_FUZZ_CHECK(said != nullptr && said->stringValue() != nullptr && *said->stringValue() == pid);
        QEL_FUZZ_CHECK(!expected || pid == *expected);
        const std::int64_t hellos = room.seats.at(2).hellos;
        QEL_FUZZ_CHECK(hellos == 1);
        QEL_FUZZ_CHECK(room.authenticate(2, message, expected, login) == pid);
        QEL_FUZZ_CHECK(room.seats.at(2).hellos == hellos);
    } catch (const qel::CanvasError&) {
    } catch (const qel::WireError&) {
    } catch (const qel::GreetingError&) {
    }
    // Nothing edited: the genuine hello passes.
    QEL_FUZZ_CHECK(accepted || !patch.empty());
    return 0;
}

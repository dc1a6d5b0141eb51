/*
 * Decides whether a hello, a signed operation or a stroke preview received in a room may be used.
 * A hello passes through authenticate(), which checks its shape, its derived id and its signature
 * before storing the ephemeral key as an author with a board row. verifiedOp() then looks up that
 * stored key, so an operation is accepted only after its author's hello. ink() changes nothing: it
 * builds the next preview from the current one, and tells messages to be dropped (an empty result)
 * from malformed ones (an exception).
 */
#include "QELClassicMessaging/Canvas/CanvasRoomTables.h"

#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasSigningKey.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <array>

namespace qel {

namespace {

// The length is given explicitly so that the trailing zero byte belongs to the label: 20
// characters plus the zero make 21. Without it the view would end before the zero and signatures
// would not match.
constexpr std::string_view helloLabel{"yelto-canvas-1|hello\0", 21};
constexpr std::size_t maxCaps = 16;
constexpr std::size_t maxCap = 32;
constexpr std::size_t maxEphText = 88;
constexpr std::size_t maxSeText = 96;
constexpr std::size_t maxSqText = 6172;
constexpr std::size_t maxSignatureText = 96;
constexpr std::int64_t maxLayer = 9'006'099'743'113'216;
// The highest 24-bit colour value, used both as the upper bound for a pen colour and as the colour
// of eraser strokes.
constexpr std::int64_t white = 16'777'215;

[[noreturn]] void malformed() { throw CanvasError(CanvasError::Code::malformed); }

ByteView viewOf(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool capWord(const std::string& word) {
    if (word.empty() || word.size() > maxCap) return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

}  // namespace

namespace CanvasRoomRead {

const std::string* text(const StrictJSONObject& object, std::string_view key) {
    const StrictJSONValue* value = object.find(key);
    return value == nullptr ? nullptr : value->stringValue();
}

// Equal counts plus the presence of each listed key leave no room for an extra one, provided the
// caller lists no key twice.
bool keysAre(const StrictJSONObject& object, std::initializer_list<std::string_view> keys) {
    if (object.size() != keys.size()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return object.contains(key); });
}

Bytes base64(std::string_view text, std::size_t maxText, std::size_t minBytes, std::size_t maxBytes) {
    // The text length is bounded before decoding, so overlong input costs no decoding work.
    if (text.size() > maxText) malformed();
    Bytes out;
    try {
        out = Base64::decode(text);
    } catch (const WireError&) {
        malformed();
    }
    if (out.size() < minBytes || out.size() > maxBytes) malformed();
    return out;
}

}  // namespace CanvasRoomRead

using CanvasRoomRead::keysAre;
using CanvasRoomRead::text;

CanvasRoomTables::CanvasRoomTables(Bytes rawSID, VerifiedBundle own, VerifiedBundle peer, const std::string& ownPID,
                                   Bytes ownPoint, StrictJSONObject ownHello)
    : rawSID_(std::move(rawSID)), own_(std::move(own)), peer_(std::move(peer)) {
    // The own hello is stored without a check, so the same hello coming back later takes the short
    // path for known authors in authenticate().
    authors.emplace(ownPID, CanvasAuthor{std::move(ownPoint), std::move(ownHello)});
    board.addRow(ownPID);
}

std::string CanvasRoomTables::authenticate(std::int64_t slot, const StrictJSONObject& message,
                                           const std::optional<std::string>& expected,
                                           const std::optional<std::string>& login) {
    if (!keysAre(message, {"t", "o", "se", "sq"})) malformed();
    const std::string* type = text(message, "t");
    const std::string* body = text(message, "o");
    if (type == nullptr || *type != "hello" || body == nullptr || body->size() > CanvasWire::helloLimit) malformed();
    const StrictJSONObject parsed = StrictJSON::object(viewOf(*body), CanvasWire::depth);
    // "dev" is optional, but when present it must be one of three words, and the exact key set is
    // then six instead of five.
    if (const StrictJSONValue* dev = parsed.find("dev")) {
        const std::string* kind = dev->stringValue();
        if (kind == nullptr || (*kind != "android" && *kind != "windows" && *kind != "ios")) malformed();
        if (!keysAre(parsed, {"v", "pid", "login", "eph", "caps", "dev"})) malformed();
    } else if (!keysAre(parsed, {"v", "pid", "login", "eph", "caps"})) {
        malformed();
    }
    const std::string* pid = text(parsed, "pid");
    const std::string* who = text(parsed, "login");
    // The key check above guarantees that "caps" and "v" exist, so the results of find() can be
    // dereferenced here; only their kinds remain to be tested.
    const StrictJSONValue::Array* caps = parsed.find("caps")->arrayValue();
    const std::string* version = parsed.find("v")->numberText();
    if (pid == nullptr || who == nullptr || caps == nullptr || caps->size() > maxCaps) malformed();
    for (const StrictJSONValue& cap : *caps) {
        const std::string* word = cap.stringValue();
        if (word == nullptr || !capWord(*word)) malformed();
    }
    if (version == nullptr || *version != "1") malformed();
    if (*who != own_.login && *who != peer_.login) malformed();
    if (expected && *pid != *expected) malformed();
    if (login && *who != *login) malformed();

    // A known id is accepted again only with exactly the same body text, and then without a new
    // signature check or a count against the seat. A different body under the same id is refused,
    // so a stored key cannot be replaced.
    if (const auto known = authors.find(*pid); known != authors.end()) {
        const std::string* stored = text(known->second.hello, "o");
        if (stored != nullptr && *stored == *body) return *pid;
        malformed();
    }
    if (authors.size() >= maxAuthors) malformed();
    const auto seat = seats.find(slot);
    if (seat == seats.end() || seat->second.hellos >= maxHellos) malformed();
    // Counted before the costly checks below, so hellos that fail them use up the seat's allowance
    // too. With a limit of 12, the thirteenth new hello from a seat is refused whatever it
    // contains.
    ++seat->second.hellos;

    const std::string* eph = text(parsed, "eph");
    if (eph == nullptr) malformed();
    Bytes point = CanvasRoomRead::base64(*eph, maxEphText, CanvasSigningKey::pointLength, CanvasSigningKey::pointLength);
    if (point[0] != 0x04) malformed();
    // The id must follow from the session, the point and the login, so a hello cannot claim an id
    // that belongs to another key.
    if (Hex::encode(CanvasWire::pid(rawSID_, point, *who)) != *pid) malformed();
    const VerifiedBundle& identity = *who == own_.login ? own_ : peer_;
    verifyHello(message, *body, rawSID_, identity);
    if (!CanvasSigningKey::onCurve(point)) malformed();
    // Reached only after the signature and curve checks have passed. The author and the board row
    // are added together, since later code expects an author to have a row.
    authors.emplace(*pid, CanvasAuthor{std::move(point), message});
    board.addRow(*pid);
    return *pid;
}

void CanvasRoomTables::verifyHello(const StrictJSONObject& message, std::string_view body, ByteView rawSID,
                                   const VerifiedBundle& identity) {
    const KeyObject key(identity.identitySPKI, identity.mldsaPublicKey);
    const Fingerprint fingerprint = Fingerprint::fromHex(identity.fingerprint);
    const std::string* se = text(message, "se");
    const std::string* sq = text(message, "sq");
    if (se == nullptr || sq == nullptr) malformed();
    Bytes ecdsa = CanvasRoomRead::base64(*se, maxSeText, 1, HybridSignature::ecdsaMaxLength);
    Bytes mldsa = CanvasRoomRead::base64(*sq, maxSqText, 1, HybridSignature::mldsaLength);
    // The signed bytes are the label, the session id and the body exactly as received. The label
    // keeps a hello signature from serving for another purpose, and the session id ties it to this
    // room.
    Bytes signedBytes(helloLabel.begin(), helloLabel.end());
    signedBytes.insert(signedBytes.end(), rawSID.begin(), rawSID.end());
    signedBytes.insert(signedBytes.end(), body.begin(), body.end());
    const HybridSignature signature(fingerprint, std::move(ecdsa), std::move(mldsa));
    HybridSignature::verify(signedBytes, signature, key, KeyRole::persona);
}

StrictJSONObject CanvasRoomTables::verifiedOp(std::string_view pid, std::string_view text,
                                              std::string_view signature) const {
    if (text.size() > CanvasWire::opLimit) malformed();
    StrictJSONObject op = StrictJSON::object(viewOf(text), CanvasWire::depth);
    const Bytes der = CanvasRoomRead::base64(signature, maxSignatureText, 1, HybridSignature::ecdsaMaxLength);
    const Bytes rawPID = Hex::decode(pid, CanvasWire::idSize);
    const auto author = authors.find(pid);
    if (author == authors.end()) malformed();
    // The signature covers the received text, not a rewritten form of the parsed object, so a
    // difference in spacing or key order would make it fail.
    const Bytes message = CanvasWire::opBytes(rawSID_, rawPID, text);
    if (!CanvasSigningKey::verify(author->second.key, message, der)) malformed();
    return op;
}

std::optional<ClassicCanvasStroke> CanvasRoomTables::ink(const std::string& sender, const StrictJSONObject& message,
                                                         const std::optional<ClassicCanvasStroke>& current) const {
    const std::int64_t number = CanvasWire::number(message, "n", 1, CanvasBoard::maxNumber);
    const std::int64_t index = CanvasWire::number(message, "i", 0, 999);
    const std::string* tool = text(message, "tool");
    if (tool == nullptr) malformed();
    const auto row = board.rows().find(sender);
    // The row's last entry has its highest stroke number. If that is 7, a preview numbered 7 or
    // lower is late and dropped, while 8 goes on.
    if (row != board.rows().end() && !row->second.empty() && row->second.rbegin()->first >= number) {
        return std::nullopt;
    }
    // An unknown tool is dropped, not treated as malformed, so it does not count as an error of
    // the sender.
    if (*tool != "pen" && *tool != "eraser") return std::nullopt;
    const bool eraser = *tool == "eraser";
    const std::int64_t color = eraser ? white : CanvasWire::number(message, "c", 0, white);
    std::vector<ClassicCanvasPoint> points;
    // "i" is the number of points already sent for this stroke. With 40 points held, 40 continues
    // the preview, 0 starts it afresh and 60 is dropped because points between are absent. Number,
    // colour and tool must match as well.
    if (index != 0) {
        if (!current || current->number != number || current->points.size() != static_cast<std::size_t>(index) ||
            current->color != static_cast<std::uint32_t>(color) || current->eraser != eraser) {
            return std::nullopt;
        }
        points = current->points;
    }
    const std::vector<ClassicCanvasPoint> more = CanvasBoard::points(CanvasWire::list(message, "p"));
    // The limit applies to the joined stroke, so many small parts cannot exceed it together.
    if (points.size() + more.size() > CanvasBoard::maxStrokePoints) malformed();
    points.insert(points.end(), more.begin(), more.end());
    const std::int64_t layer = CanvasWire::number(message, "l", 0, maxLayer);
    ClassicCanvasStroke preview;
    preview.author = sender;
    preview.number = number;
    preview.layer = layer;
    preview.color = static_cast<std::uint32_t>(color);
    preview.eraser = eraser;
    preview.points = std::move(points);
    return preview;
}

}  // namespace qel

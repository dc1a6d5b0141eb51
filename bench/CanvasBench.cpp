// The shared canvas's hot paths against the primitives they wrap:
//   canvas_open    CanvasWire::open of a room's packets vs HKDF + AES-GCM +
//                  the strict reader called directly on the same packets
//   canvas_op      a room checking one received operation (verifiedOp: the
//                  signature text, the signed bytes, the ECDSA verify and the
//                  strict reader) and applying it to the board vs the verify
//                  and the reader alone
//   canvas_digest  the digest of a full board vs SHA-256 over the same
//                  summary bytes, prepared beforehand
#include "CQELCrypto/qel_crypto.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Canvas/CanvasBoard.h"
#include "QELClassicMessaging/Canvas/CanvasRoomTables.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qel::Bytes;
using qel::ByteView;

// Created on first use, shared by the raw benchmarks and the signing setup, and destroyed at
// program exit.
qel_crypto_ctx* ctx() {
    static std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> held(qel_crypto_create(),
                                                                             &qel_crypto_destroy);
    return held.get();
}

// The view does not own its bytes, so the text must outlive it. A temporary string is fine only
// within the same full expression.
ByteView view(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The inputs shared by both sides. `own` is a 16-byte id in hex, like the encoded `sender`, but a
// different one, so the packets come from another member than the one opening them.
const Bytes secret(32, 0x5C);
const Bytes rawSID(16, 0x21);
const Bytes sender(16, 0x77);
const std::string own(32, 'a');

// Builds an "add" operation with 40 point triples, 120 numbers in total; `n` also fills the "l"
// field. The field names are written in alphabetical order without spaces, as in the other
// messages here.
std::string stroke(int n, int m) {
    std::string points = "[100,100,4";
    for (int i = 1; i < 40; ++i) points += ",3,-2,0";
    return R"({"c":2641098,"k":"stroke","l":)" + std::to_string(n) + R"(,"m":)" + std::to_string(m) + R"(,"n":)" +
           std::to_string(n) + R"(,"p":)" + points + R"(],"t":"add","tool":"pen"})";
}

// Packets as a room sends them: "op" messages carrying a stroke.
const std::vector<Bytes>& packets() {
    static const std::vector<Bytes> all = [] {
        std::vector<Bytes> out;
        // The key is bound to the sender through the label "send|" plus its hex id. openRaw has to
        // derive the same key from the same parts.
        const qel::Secret key = qel::CanvasWire::key(secret, rawSID, "send|" + qel::Hex::encode(sender));
        for (int i = 0; i < 64; ++i) {
            const std::string message = R"({"o":")" + std::string(400, 'q') + R"(","s":"AAAA","t":"op","x":)" +
                                        std::to_string(i) + "}";
            out.push_back(qel::CanvasWire::seal(key, sender, static_cast<std::uint64_t>(i), view(message)));
        }
        return out;
    }();
    return all;
}

// Passes the room's secret rather than a ready key, so the key derivation belongs to the measured
// work. The index wraps, and packet 0 follows packet 63.
void openQel(benchmark::State& state) {
    const qel::Secret room{ByteView(secret)};
    std::size_t i = 0;
    for (auto _ : state) {
        const ByteView packet = packets()[i++ % packets().size()];
        benchmark::DoNotOptimize(qel::CanvasWire::open(room, rawSID, packet, own));
    }
}

void openRaw(benchmark::State& state) {
    std::size_t i = 0;
    // The sender is the same for the whole batch, so this text can be built once. It must match
    // the label used for sealing, or the derived key would differ.
    const std::string info = "yelto-canvas-1|send|" + qel::Hex::encode(sender);
    Bytes key(32);
    Bytes plain(qel::CanvasWire::maxPlain);
    for (auto _ : state) {
        const Bytes& packet = packets()[i++ % packets().size()];
        // Derived again for each packet on purpose: the other side does so too, and moving it out
        // of the loop would make the baseline do less.
        qel_crypto_hkdf_sha256(ctx(), secret.data(), secret.size(), rawSID.data(), rawSID.size(),
                               reinterpret_cast<const std::uint8_t*>(info.data()), info.size(), key.data(), 32);
        std::uint8_t nonce[12] = {};
        // The nonce is four zero bytes followed by packet bytes 20 to 27, the last eight of the
        // 28-byte header.
        std::copy(packet.begin() + 20, packet.begin() + 28, nonce + 4);
        // The whole 28-byte header is the associated data, and what follows is ciphertext with its
        // tag.
        qel_crypto_aes256gcm_open(ctx(), key.data(), nonce, packet.data(), 28, packet.data() + 28,
                                  packet.size() - 28, plain.data());
        // The plaintext length is the packet size less 44, for the 28 header bytes and the 16-byte
        // tag. `plain` is reused and larger, so the view must be cut to this length.
        benchmark::DoNotOptimize(
            qel::StrictJSON::object(ByteView(plain.data(), packet.size() - 44), qel::CanvasWire::depth));
    }
}

// The three vectors run in parallel: index i is one operation's text, its binary signature and the
// same signature in Base64.
struct Signed {
    Bytes spki;
    std::vector<std::string> texts;
    std::vector<Bytes> signatures;
    std::vector<std::string> signatureTexts;  // Base64, as received
};

const Signed& signedOps() {
    static const Signed all = [] {
        Signed out;
        const Bytes scalar(32, 0x11);
        // The size of a P-256 public key in DER form; its last 65 bytes are the uncompressed
        // point, which opQel cuts out.
        out.spki.resize(91);
        qel_crypto_p256_from_scalar(ctx(), scalar.data(), out.spki.data());
        for (int i = 0; i < 256; ++i) {
            // With 256 operations n runs from 1 to 256 and m stays 1, since i / 1000 is 0
            // throughout.
            out.texts.push_back(stroke(i % 1000 + 1, i / 1000 + 1));
            const Bytes message = qel::CanvasWire::opBytes(rawSID, sender, out.texts.back());
            // A DER signature for P-256 takes at most 72 bytes and often fewer, so the buffer is
            // cut to the length reported.
            Bytes sig(72);
            std::size_t length = 0;
            qel_crypto_ecdsa_p256_sign(ctx(), scalar.data(), message.data(), message.size(), sig.data(), &length);
            sig.resize(length);
            // Encoded before the next line moves `sig` away.
            out.signatureTexts.push_back(qel::Base64::encode(sig));
            out.signatures.push_back(std::move(sig));
        }
        return out;
    }();
    return all;
}

void opQel(benchmark::State& state) {
    const Signed& ops = signedOps();
    const std::string author = qel::Hex::encode(sender);
    const Bytes point(ops.spki.end() - 65, ops.spki.end());
    qel::CanvasRoomTables room(rawSID, qel::VerifiedBundle{}, qel::VerifiedBundle{}, own, point, {});
    // No join takes place here, so the author's key and board row are put in directly, under the
    // same hex id that verifiedOp and apply are given below.
    room.authors.emplace(author, qel::CanvasAuthor{point, {}});
    room.board.addRow(author);
    std::size_t i = 0;
    for (auto _ : state) {
        // After 256 iterations the index wraps, so later passes give the board operations it has
        // already received.
        const std::size_t at = i++ % ops.texts.size();
        const qel::StrictJSONObject op = room.verifiedOp(author, ops.texts[at], ops.signatureTexts[at]);
        room.board.apply(author, op, ops.texts[at], ops.signatureTexts[at]);
    }
}

void opRaw(benchmark::State& state) {
    const Signed& ops = signedOps();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t at = i++ % ops.texts.size();
        // The signed bytes are built inside the loop because verifiedOp does that work too. The
        // signature, in contrast, is used in binary form, so Base64 decoding is not part of the
        // baseline.
        const Bytes message = qel::CanvasWire::opBytes(rawSID, sender, ops.texts[at]);
        const int ok = qel_crypto_verify_ecdsa(ctx(), ops.spki.data(), ops.spki.size(), message.data(),
                                               message.size(), ops.signatures[at].data(), ops.signatures[at].size());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(qel::StrictJSON::object(view(ops.texts[at]), qel::CanvasWire::depth));
    }
}

// A full board: two authors, 512 drawn and moved strokes each.
const qel::CanvasBoard& fullBoard() {
    static const qel::CanvasBoard board = [] {
        qel::CanvasBoard b;
        const std::string authors[2] = {std::string(32, '1'), std::string(32, '2')};
        for (const std::string& a : authors) {
            b.addRow(a);
            for (int n = 1; n <= 512; ++n) {
                    const std::string add = R"({"c":1,"k":"stroke","l":1,"m":1,"n":)" + std::to_string(n) +
                                        R"(,"p":[10,10,2],"t":"add","tool":"pen"})";
                b.apply(a, qel::StrictJSON::object(view(add), 12), add, "s");
                // Each stroke gets a move besides its add, with m raised from 1 to 2. digestRaw
                // reads both `base` and `top` of a cell without a check, so both have to be
                // filled.
                const std::string move = R"({"m":2,"n":)" + std::to_string(n) + R"(,"t":"move","x":1,"y":1})";
                b.apply(a, qel::StrictJSON::object(view(move), 12), move, "s");
            }
        }
        return b;
    }();
    return board;
}

void digestQel(benchmark::State& state) {
    const qel::CanvasBoard& board = fullBoard();
    for (auto _ : state) benchmark::DoNotOptimize(board.digest());
}

void digestRaw(benchmark::State& state) {
    // The same bytes the board hashes, laid out beforehand.
    std::vector<Bytes> rows;
    for (const auto& [author, cells] : fullBoard().rows()) {
        Bytes input;
        // The length is given because the label ends in a zero byte that is part of the hashed
        // text; without it the view would stop before that byte.
        const std::string_view label("yelto-canvas-1|sum\0", 19);
        input.insert(input.end(), label.begin(), label.end());
        const Bytes id = qel::Hex::decode(author);
        input.insert(input.end(), id.begin(), id.end());
        for (const auto& [number, cell] : cells) {
            // Numbers go in as two bytes, high byte first: 512 becomes 2, 0.
            input.push_back(static_cast<std::uint8_t>(number >> 8));
            input.push_back(static_cast<std::uint8_t>(number));
            for (const auto* r : {&cell.base, &cell.top}) {
                // The serial follows as four bytes, high byte first, and then the record's hash,
                // first for `base` and then for `top`.
                for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<std::uint8_t>((*r)->serial >> shift));
                input.insert(input.end(), (*r)->hash.begin(), (*r)->hash.end());
            }
        }
        rows.push_back(std::move(input));
    }
    std::uint8_t out[32];
    for (auto _ : state) {
        Bytes digest;
        const std::string_view label("yelto-canvas-1|digest\0", 22);
        digest.insert(digest.end(), label.begin(), label.end());
        for (const Bytes& row : rows) {
            qel_crypto_sha256(ctx(), row.data(), row.size(), out);
            // Bytes 19 to 34 of a row are the author's id, right behind the 19-byte label. The id
            // and the first 16 bytes of the row's hash go into the final input, 86 bytes for two
            // authors.
            digest.insert(digest.end(), row.begin() + 19, row.begin() + 35);
            digest.insert(digest.end(), out, out + 16);
        }
        // `out` can be reused here, as the row hashes have already been copied into `digest`. The
        // result is the first 16 bytes in hex, 32 characters.
        qel_crypto_sha256(ctx(), digest.data(), digest.size(), out);
        benchmark::DoNotOptimize(qel::Hex::encode(ByteView(out, 16)));
    }
}

}  // namespace

// No iteration count is set for these, so the library chooses one for each side, and the ratio
// compares the average time per iteration.
BENCHMARK(openQel)->Name("canvas_open/qel");
BENCHMARK(openRaw)->Name("canvas_open/raw");
BENCHMARK(opQel)->Name("canvas_op/qel");
BENCHMARK(opRaw)->Name("canvas_op/raw");
BENCHMARK(digestQel)->Name("canvas_digest/qel");
BENCHMARK(digestRaw)->Name("canvas_digest/raw");

/*
 * Checks proofs that a server contradicted itself, and the body that publishes them. A proof holds
 * two records signed by one server: two votes that differ in their request, or two log heads whose
 * logs disagree. Builders make a valid proof from parts; a case may change the parts, which are
 * signed afterwards, or change the finished proof behind its signatures. The last tests hand
 * verified proofs and service permits to ServersOut::build and check which ones it keeps, in what
 * order and within what size. Most tests share the one list that servers() builds on first use.
 */
#include "QELServerList/Proof.h"

#include "SignedDocuments.h"

#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::errorOf;
using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;

// Servers with real keys: s1 votes (signer 0), s2 is an account server
// only (signer 1), s3 has no key, s4 and s5 vote (signers 2 and 3).
Object listedEntry(std::string id, std::size_t signerIndex, Array roles) {
    Object e = test::entry(std::move(id), static_cast<std::uint8_t>(signerIndex + 1));
    e["key"] = test::signer(signerIndex).key().canonical();
    e["roles"] = std::move(roles);
    return e;
}

// The arguments make the variants some tests need: without the service member the list has no
// service key to check suspensions with, and another s1Signer gives s1 a different key under the
// same id.
ServerList makeList(bool withService = true, std::size_t s1Signer = 0) {
    Object bare = test::entry("s3", 9);
    bare["key"] = nullptr;
    bare["connect"] = false;
    bare["roles"] = Array{};
    bare["pins"] = Array{};
    Object value = test::listValue(0, 7);
    value["servers"] = Array{listedEntry("s1", s1Signer, {"account", "vote"}), listedEntry("s2", 1, {"account"}), bare,
                             listedEntry("s4", 2, {"vote"}), listedEntry("s5", 3, {"vote"})};
    if (!withService) value.erase("service");
    return ServerList(CanonicalValue(value));
}

const ServerList& servers() {
    static const ServerList list = makeList();
    return list;
}

// An envelope of a record with one signature by a server key under a label.
CanonicalValue signedBy(const Object& record, const test::Signer& by, const Bytes& label) {
    // Nothing here checks that the signer holds the key of the server named in the record, so a
    // test can pair them wrongly on purpose.
    const Bytes body = Canonical::encode(CanonicalValue(record));
    const HybridSignature signature = by.sign(test::concat(label, body), KeyRole::server);
    return Object{{"r", record}, {"s", Array{signature.canonical()}}};
}

// req fills all 32 digest bytes with one value. voteRecord(1) and voteRecord(2) thus agree on
// voter, kind, name, epoch and s and differ just in the request, which is what makes a double
// vote.
Object voteRecord(std::uint8_t req, std::string voter = "s1") {
    return Object{{"v", 1}, {"voter", std::move(voter)}, {"kind", "login"}, {"name", "alice"},
                  {"epoch", 3}, {"s", 1}, {"req", Hex::encode(Bytes(32, req))}};
}

// The defaults form a valid proof against s1. Signers are held apart from the records, so a case
// that changes the voter must change the signer too if it needs a valid signature.
struct VoteParts {
    Object a = voteRecord(1);
    Object b = voteRecord(2);
    std::size_t signerA = 0;
    std::size_t signerB = 0;
};

Object voteProof(const VoteParts& parts) {
    return Object{{"what", "vote"},
                  {"a", signedBy(parts.a, test::signer(parts.signerA), WirePrefix::vote())},
                  {"b", signedBy(parts.b, test::signer(parts.signerB), WirePrefix::vote())}};
}

Proof verify(const Object& proof) {
    return Proof::verify(Canonical::encode(CanonicalValue(proof)), servers().servers());
}

TEST(ProofTest, DoubleVotes) {
    // parts runs before signing and proof after it, which decides the error a change can reach: a
    // record altered by parts is correctly signed and judged by its content, while one altered by
    // proof no longer matches its signature.
    struct Case {
        const char* name;
        std::function<void(VoteParts&)> parts;
        std::function<void(Object&)> proof;
        WireError expected;
    };
    const auto none = [](Object&) {};
    const auto same = [](VoteParts&) {};
    const Case cases[] = {
        {"two votes for one request slot", same, none, WireError("none")},
        {"an extra key", same, [](Object& p) { p["pa"] = Array{}; }, WireError::invalid},
        {"no b", same, [](Object& p) { p.erase("b"); }, WireError::invalid},
        {"the same request twice", [](VoteParts& v) { v.b = voteRecord(1); }, none, WireError::invalid},
        {"another kind", [](VoteParts& v) { v.b["kind"] = "channel"; }, none, WireError::invalid},
        {"another name", [](VoteParts& v) { v.b["name"] = "bob"; }, none, WireError::invalid},
        {"another epoch", [](VoteParts& v) { v.b["epoch"] = 4; }, none, WireError::invalid},
        {"another s", [](VoteParts& v) { v.b["s"] = 2; }, none, WireError::invalid},
        {"another voter",
         [](VoteParts& v) {
             // Signer 2 holds s4's key and s4 may vote, so both signatures are good and the
             // refusal rests on the votes having different voters.
             v.b["voter"] = "s4";
             v.signerB = 2;
         },
         none, WireError::invalid},
        {"version 2", [](VoteParts& v) { v.a["v"] = 2; }, none, WireError::invalid},
        {"epoch as text", [](VoteParts& v) { v.a["epoch"] = "3"; }, none, WireError::invalid},
        {"no s", [](VoteParts& v) { v.b.erase("s"); }, none, WireError::invalid},
        {"short request digest", [](VoteParts& v) { v.b["req"] = Hex::encode(Bytes(31, 2)); }, none,
         WireError::invalid},
        {"an empty name",
         [](VoteParts& v) {
             v.a["name"] = "";
             v.b["name"] = "";
         },
         none, WireError::invalid},
        {"a name of 65 scalars",
         [](VoteParts& v) {
             v.a["name"] = std::string(65, 'n');
             v.b["name"] = std::string(65, 'n');
         },
         none, WireError::invalid},
        {"a name of 64 two-byte scalars",
         [](VoteParts& v) {
             std::string name;
             for (int i = 0; i < 64; ++i) name += "\xd0\xb6";
             v.a["name"] = name;
             v.b["name"] = name;
         },
         none, WireError("none")},
        {"other fields are ignored", [](VoteParts& v) { v.a["note"] = "x"; }, none, WireError("none")},
        {"a voter without the vote role",
         [](VoteParts& v) {
             // s2 is listed with signer 1's key, so the signatures would verify. What it lacks is
             // the vote role, and that gives member, not signature.
             v.a["voter"] = v.b["voter"] = "s2";
             v.signerA = v.signerB = 1;
         },
         none, WireError::member},
        {"an unlisted voter", [](VoteParts& v) { v.a["voter"] = v.b["voter"] = "s9"; }, none, WireError::member},
        {"a voter without a key", [](VoteParts& v) { v.a["voter"] = v.b["voter"] = "s3"; }, none, WireError::member},
        {"b signed by another key", [](VoteParts& v) { v.signerB = 11; }, none, WireError::signature},
        {"a record changed after signing", same,
         [](Object& p) { (*p["a"].objectValue())["r"] = voteRecord(3); }, WireError::signature},
        {"a signed under the head label", same,
         [](Object& p) { p["a"] = signedBy(voteRecord(1), test::signer(0), WirePrefix::oplogHead()); },
         WireError::signature},
        {"two valid signatures on a", same,
         [](Object& p) {
             Object& a = *p["a"].objectValue();
             const Bytes body = Canonical::encode(a["r"]);
             Array both{test::signer(0).sign(test::concat(WirePrefix::vote(), body), KeyRole::server).canonical(),
                        test::signer(2).sign(test::concat(WirePrefix::vote(), body), KeyRole::server).canonical()};
             // Puts the two signatures in ascending order of key bytes, so that their order cannot
             // be the cause of the refusal; their number is.
             if (!Canonical::byteOrderLess(HybridSignature(both[0]).key().bytes(),
                                           HybridSignature(both[1]).key().bytes())) {
                 std::swap(both[0], both[1]);
             }
             a["s"] = both;
         },
         WireError::invalid},
        {"a is not an envelope", same, [](Object& p) { p["a"] = "vote"; }, WireError::invalid},
        {"an unknown kind of proof", same, [](Object& p) { p["what"] = "lie"; }, WireError::invalid},
        {"no what", same, [](Object& p) { p.erase("what"); }, WireError::invalid},
        {"what is not text", same, [](Object& p) { p["what"] = 1; }, WireError::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoteParts parts;
        c.parts(parts);
        Object proof = voteProof(parts);
        c.proof(proof);
        EXPECT_EQ(errorOf([&] { verify(proof); }), c.expected);
        if (c.expected == WireError("none")) {
            const Proof checked = verify(proof);
            EXPECT_EQ(checked.what(), Proof::What::vote);
            EXPECT_EQ(checked.server(), "s1");
            EXPECT_EQ(checked.key(), test::signer(0).fingerprint(KeyRole::server));
            EXPECT_EQ(checked.bytes(), Canonical::encode(CanonicalValue(proof)));
            EXPECT_EQ(checked.value(), CanonicalValue(proof));
            // The value entry point gives the same proof.
            EXPECT_EQ(Proof::verify(CanonicalValue(proof), servers().servers()), checked);
        }
    }
}

TEST(ProofTest, ShapesAndSizes) {
    const auto padded = [](std::size_t total) {
        // {"pad":"...","what":"x"} is 21 bytes around the padding.
        return Object{{"pad", std::string(total - 21, 'a')}, {"what", "x"}};
    };
    // At exactly maxBytes the text gets past the size check and fails on its unknown what; one
    // byte more gives size. The value entry point must show the same limit, although it is handed
    // no bytes to count.
    const Bytes exact = Canonical::encode(CanonicalValue(padded(Proof::maxBytes)));
    ASSERT_EQ(exact.size(), Proof::maxBytes);
    EXPECT_EQ(errorOf([&] { Proof::verify(exact, servers().servers()); }), WireError::invalid);
    EXPECT_EQ(errorOf([&] { Proof::verify(CanonicalValue(padded(Proof::maxBytes)), servers().servers()); }),
              WireError::invalid);
    const Bytes over = Canonical::encode(CanonicalValue(padded(Proof::maxBytes + 1)));
    EXPECT_EQ(errorOf([&] { Proof::verify(over, servers().servers()); }), WireError::size);
    EXPECT_EQ(errorOf([&] { Proof::verify(CanonicalValue(padded(Proof::maxBytes + 1)), servers().servers()); }),
              WireError::size);

    const Bytes good = Canonical::encode(CanonicalValue(voteProof({})));
    // Text that is not canonical, such as a good proof followed by a space, is a format error.
    // Canonical text of the wrong shape, such as [] or {}, is invalid.
    EXPECT_EQ(errorOf([&] { Proof::verify(test::concat(good, bytesOf(" ")), servers().servers()); }),
              WireError::format);
    EXPECT_EQ(errorOf([&] { Proof::verify(bytesOf("[]"), servers().servers()); }), WireError::invalid);
    EXPECT_EQ(errorOf([&] { Proof::verify(bytesOf("{}"), servers().servers()); }), WireError::invalid);
    EXPECT_EQ(errorOf([&] { Proof::verify(CanonicalValue(-1), servers().servers()); }), WireError::format);
}

// Operation-log entries and heads of one server's log.
Object logEntry(std::int64_t i, const Bytes& prev, int content, std::string src = "s1", std::int64_t epoch = 2) {
    return Object{{"v", 1}, {"src", std::move(src)}, {"epoch", epoch}, {"i", i}, {"prev", Hex::encode(prev)},
                  {"op", content}};
}

Bytes hashOf(const Object& entry) {
    // The label goes in front of the canonical entry before hashing. The whole entry is covered,
    // so a change to any member, op included, changes the hash.
    return WireHash::sha256(test::concat(WirePrefix::oplogEntry(), Canonical::encode(CanonicalValue(entry))));
}

// Entries of src's log from index `first` on, the first after `prev`.
std::vector<Object> chain(std::int64_t first, std::size_t count, const Bytes& prev, int content,
                          const std::string& src = "s1") {
    std::vector<Object> out;
    Bytes previous = prev;
    // Each prev is the hash of the entry before it. chain(5, 2, parent, 2) gives entry 5 with prev
    // parent and entry 6 with prev hashOf(entry 5); a count of 0 gives an empty path.
    for (std::size_t n = 0; n < count; ++n) {
        out.push_back(logEntry(first + static_cast<std::int64_t>(n), previous, content, src));
        previous = hashOf(out.back());
    }
    return out;
}

// Paths and heads are stored separately, so changing a path does not update its head. A case that
// edits pa or pb must call head() again if the two are to match.
struct ForkParts {
    std::vector<Object> pa;
    std::vector<Object> pb;
    Object headA;
    Object headB;
    std::size_t signer = 0;
};

// Index and hash come from the last entry, so path must not be empty. src and epoch come from the
// arguments and are not read from the entries, which lets a head and its path name different logs.
Object head(const std::vector<Object>& path, std::string src = "s1", std::int64_t epoch = 2) {
    return Object{{"v", 1}, {"kind", "head"}, {"src", std::move(src)}, {"epoch", epoch},
                  {"i", *path.back().at("i").integerValue()}, {"hash", Hex::encode(hashOf(path.back()))}};
}

// Two logs of src that part after one common parent: one entry against two.
ForkParts forked(const std::string& src = "s1", std::size_t signer = 0) {
    ForkParts parts;
    // Log A gets entry 5 and log B entries 5 and 6, both starting from this parent. The contents 1
    // and 2 make the two entries at index 5 differ, which is the fork. signer must hold the key
    // listed for src, or the proof will not verify.
    const Bytes parent(32, 0x77);
    parts.pa = chain(5, 1, parent, 1, src);
    parts.pb = chain(5, 2, parent, 2, src);
    parts.headA = head(parts.pa, src);
    parts.headB = head(parts.pb, src);
    parts.signer = signer;
    return parts;
}

Object forkProof(const ForkParts& parts) {
    // Only the heads are signed. The paths are tied to them through the hashes, so altering a path
    // entry after signing gives invalid and not signature.
    Array pa(parts.pa.begin(), parts.pa.end());
    Array pb(parts.pb.begin(), parts.pb.end());
    const test::Signer& by = test::signer(parts.signer);
    return Object{{"what", "fork"},
                  {"a", signedBy(parts.headA, by, WirePrefix::oplogHead())},
                  {"b", signedBy(parts.headB, by, WirePrefix::oplogHead())},
                  {"pa", std::move(pa)},
                  {"pb", std::move(pb)}};
}

TEST(ProofTest, Forks) {
    struct Case {
        const char* name;
        std::function<void(ForkParts&)> parts;
        std::function<void(Object&)> proof;
        WireError expected;
        const char* server = "s1";
    };
    const auto none = [](Object&) {};
    const auto same = [](ForkParts&) {};
    // Two heads at one index with different hashes contradict each other without any path, so both
    // paths are emptied. The entries at index 9 are made just to be hashed.
    const auto equalIndices = [](ForkParts& f) {
        f.headA = head(chain(9, 1, Bytes(32, 1), 1));
        f.headB = head(chain(9, 1, Bytes(32, 1), 2));
        f.pa.clear();
        f.pb.clear();
    };
    const Case cases[] = {
        {"one entry against two after one parent", same, none, WireError("none")},
        {"a fork by a server that does not vote", [](ForkParts& f) { f = forked("s2", 1); }, none,
         WireError("none"), "s2"},
        {"equal indices, different heads, no paths", equalIndices, none, WireError("none")},
        {"equal indices, equal heads",
         [&](ForkParts& f) {
             equalIndices(f);
             f.headB = f.headA;
         },
         none, WireError::invalid},
        {"equal indices with a path",
         [&](ForkParts& f) {
             equalIndices(f);
             f.pa = chain(9, 1, Bytes(32, 1), 1);
         },
         none, WireError::invalid},
        {"different indices without a path", [](ForkParts& f) { f.pa.clear(); }, none, WireError::invalid},
        {"both logs on one chain",
         [](ForkParts& f) {
             f.pa = {f.pb.front()};
             f.headA = head(f.pa);
         },
         none, WireError::invalid},
        {"different parents",
         [](ForkParts& f) {
             // Entry 5 now follows a parent of 0x78 bytes instead of 0x77. The head is rebuilt, so
             // the missing common parent is the sole defect. The next case does the same with
             // index 4 against 5.
             f.pa = chain(5, 1, Bytes(32, 0x78), 1);
             f.headA = head(f.pa);
         },
         none, WireError::invalid},
        {"first entries at different indices",
         [](ForkParts& f) {
             f.pa = chain(4, 1, Bytes(32, 0x77), 1);
             f.headA = head(f.pa);
         },
         none, WireError::invalid},
        {"a broken chain",
         [](ForkParts& f) {
             // The head is computed after the damage and so matches the last entry; what fails is
             // the link from entry 6 back to entry 5. In the next case the link is right but the
             // indices run 5, 7.
             f.pb.back()["prev"] = Hex::encode(Bytes(32, 3));
             f.headB = head(f.pb);
         },
         none, WireError::invalid},
        {"a gap in the indices",
         [](ForkParts& f) {
             f.pb.back()["i"] = 7;
             f.headB = head(f.pb);
         },
         none, WireError::invalid},
        {"a head past its path", [](ForkParts& f) { f.headB["i"] = 7; }, none, WireError::invalid},
        {"a head hash its path does not reach", [](ForkParts& f) { f.headA["hash"] = Hex::encode(Bytes(32, 4)); },
         none, WireError::invalid},
        {"an extra entry key changed after signing", same,
         [](Object& p) { (*(*p["pb"].arrayValue()).back().objectValue())["op"] = 9; }, WireError::invalid},
        {"heads of two sources", [](ForkParts& f) { f.headB["src"] = "s4"; }, none, WireError::invalid},
        {"heads of two epochs", [](ForkParts& f) { f.headB["epoch"] = 3; }, none, WireError::invalid},
        {"an entry of another log",
         [](ForkParts& f) {
             // The entry names s4 while the head names s1. Hash and index still agree, so the
             // refusal depends on checking the source inside the entry.
             f.pa = {logEntry(5, Bytes(32, 0x77), 1, "s4")};
             f.headA = head(f.pa);
             f.headA["src"] = "s1";
         },
         none, WireError::invalid},
        {"a head of another kind", [](ForkParts& f) { f.headA["kind"] = "tail"; }, none, WireError::invalid},
        {"a head without a hash", [](ForkParts& f) { f.headA.erase("hash"); }, none, WireError::invalid},
        {"an entry without prev", [](ForkParts& f) { f.pa.front().erase("prev"); }, none, WireError::invalid},
        {"an entry that is no object", same, [](Object& p) { p["pa"] = Array{1}; }, WireError::invalid},
        {"a path that is no array", same, [](Object& p) { p["pa"] = "x"; }, WireError::invalid},
        {"no pb", same, [](Object& p) { p.erase("pb"); }, WireError::invalid},
        {"a path of 512 entries",
         [](ForkParts& f) {
             f.pb = chain(5, Proof::maxPath, Bytes(32, 0x77), 2);
             f.headB = head(f.pb);
         },
         none, WireError("none")},
        {"a path of 513 entries",
         [](ForkParts& f) {
             f.pb = chain(5, Proof::maxPath + 1, Bytes(32, 0x77), 2);
             f.headB = head(f.pb);
         },
         none, WireError::invalid},
        {"an unlisted server", [](ForkParts& f) { f = forked("s9", 0); }, none, WireError::member},
        {"a server without a key",
         [](ForkParts& f) {
             f.headA = head(chain(9, 1, Bytes(32, 1), 1), "s3");
             f.headB = head(chain(9, 1, Bytes(32, 1), 2), "s3");
             f.pa.clear();
             f.pb.clear();
         },
         none, WireError::member},
        {"heads signed by another key", [](ForkParts& f) { f.signer = 2; }, none, WireError::signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForkParts parts = forked();
        c.parts(parts);
        Object proof = forkProof(parts);
        c.proof(proof);
        EXPECT_EQ(errorOf([&] { verify(proof); }), c.expected);
        if (c.expected == WireError("none")) {
            const Proof checked = verify(proof);
            EXPECT_EQ(checked.what(), Proof::What::fork);
            EXPECT_EQ(checked.server(), c.server);
            // The expected key is looked up in the list because a fork, unlike a vote, can be
            // proved against a server without the vote role, such as s2.
            EXPECT_EQ(checked.key(), *servers().server(c.server)->keyFingerprint());
        }
    }
}

TEST(ProofTest, DamagedSignaturesAndRecordsAreRefused) {
    const std::vector<std::pair<const char*, Object>> proofs = {{"vote", voteProof({})}, {"fork", forkProof(forked())}};
    for (const auto& [kind, good] : proofs) {
        SCOPED_TRACE(kind);
        ASSERT_NO_THROW(verify(good));
        for (const char* side : {"a", "b"}) {
            SCOPED_TRACE(side);
            // Each signature half, damaged at its start, middle and end.
            for (const char* half : {"ecdsa", "mldsa"}) {
                const Object& signature = *(*good.at(side)["s"]->arrayValue())[0].objectValue();
                const Bytes raw = Base64::decode(*signature.at(half).stringValue());
                for (std::size_t at : {std::size_t{0}, raw.size() / 2, raw.size() - 1}) {
                    SCOPED_TRACE(std::string(half) + " byte " + std::to_string(at));
                    Bytes damaged = raw;
                    damaged[at] ^= 0x01;
                    Object proof = good;
                    Object& envelope = *proof[side].objectValue();
                    (*(*envelope["s"].arrayValue())[0].objectValue())[half] = Base64::encode(damaged);
                    EXPECT_NE(errorOf([&] { verify(proof); }), WireError("none"));
                }
            }
            // Each member of the signed record, changed.
            const Object& record = *good.at(side)["r"]->objectValue();
            for (const auto& [key, value] : record) {
                SCOPED_TRACE(key);
                Object proof = good;
                Object& changed = *(*proof[side].objectValue())["r"].objectValue();
                if (value.integerValue()) {
                    changed[key] = *value.integerValue() + 100;
                } else {
                    std::string text = *value.stringValue();
                    // Swaps the last character for 1, or for 2 if it is 1 already, so the text
                    // always differs: alice becomes alic1 and s1 becomes s2. A digest keeps its
                    // length and stays hex. back() needs text that is not empty.
                    text.back() = text.back() == '1' ? '2' : '1';
                    changed[key] = text;
                }
                EXPECT_NE(errorOf([&] { verify(proof); }), WireError("none"));
            }
        }
    }
}

// A vote proof by server `id` (signer `index`) padded to exactly `size` bytes.
Proof voteProofOfSize(std::string id, std::size_t index, std::size_t size) {
    // Finds the padding by trial: build with the current pad, measure, and move pad by the
    // shortfall. If the first round gives 9000 bytes for a size of 20000, the next pad is 11000.
    // Each round signs again, so the length is measured anew instead of being assumed, for up to
    // eight rounds. The padding sits in an extra record member, which verify ignores.
    std::size_t pad = 0;
    for (int round = 0; round < 8; ++round) {
        VoteParts parts;
        parts.a = voteRecord(1, id);
        parts.b = voteRecord(2, id);
        parts.a["pad"] = std::string(pad, 'p');
        parts.signerA = parts.signerB = index;
        const Object proof = voteProof(parts);
        const std::size_t length = Canonical::encode(CanonicalValue(proof)).size();
        if (length == size) return verify(proof);
        // Stops when the pad would have to go below zero, where the unsigned result would wrap;
        // the caller then gets the exception. Past this check, adding size before subtracting
        // length keeps the next line from wrapping.
        if (pad + size < length) break;
        pad = pad + size - length;
    }
    throw std::runtime_error("no proof of that size");
}

const Envelope& suspension(std::string server, std::int64_t issued, std::uint8_t id, const test::Signer& by) {
    // Keeps each envelope alive until the program ends. The vector may move its pointers when it
    // grows, but the envelopes they own stay put, so references handed out earlier remain valid.
    static std::vector<std::unique_ptr<Envelope>> made;
    const Object record{{"v", 1}, {"kind", "suspend"}, {"id", Hex::encode(Bytes(16, id))}, {"issued", issued},
                        {"server", std::move(server)}, {"until", issued + 100}};
    made.push_back(std::make_unique<Envelope>(test::permitEnvelope(record, by)));
    return *made.back();
}

TEST(ServersOutTest, EmptyBody) {
    const CanonicalValue body = ServersOut::build(servers(), {}, {});
    EXPECT_EQ(textOf(Canonical::encode(body)), R"({"proofs":[],"suspends":[]})");
    // The text is 27 bytes: 12 up to the end of the proofs array, a comma, 13 for suspends and the
    // closing brace. SizeBudget builds on this number.
    EXPECT_EQ(Canonical::encode(body).size(), ServersOut::emptyBytes);
}

TEST(ServersOutTest, NewestSuspensionOfEachListedServer) {
    const test::Signer& service = test::serviceSigner();
    const Object reserved{{"v", 1},     {"kind", "reserved"}, {"id", Hex::encode(Bytes(16, 9))},
                          {"issued", 5}, {"name", "alice"},    {"fp", Hex::encode(Bytes(32, 1))}, {"until", 6}};
    const std::vector<Envelope> permits = {
        suspension("s4", 100, 1, service),
        suspension("s1", 300, 2, service),    // s1's newest
        suspension("s1", 200, 3, service),
        suspension("s4", 100, 4, service),    // same time as the first, greater id
        suspension("s4", 100, 3, service),
        suspension("s3", 400, 5, service),    // listed without a key
        suspension("s9", 400, 6, service),    // not listed
        suspension("s2", 900, 7, test::stranger()),
        test::permitEnvelope(reserved, service),
    };
    const CanonicalValue body = ServersOut::build(servers(), permits, {});
    const Array& suspends = *body["suspends"]->arrayValue();
    // Nine permits come down to two. s1 comes first although the input starts with one for s4. The
    // permit for s2 is dropped for its signer and the reserved one for its kind.
    ASSERT_EQ(suspends.size(), 2u);
    EXPECT_EQ(Envelope(suspends[0]), permits[1]);
    EXPECT_EQ(Envelope(suspends[1]), permits[3]);
    EXPECT_TRUE(body["proofs"]->arrayValue()->empty());

    // Without a service key the list carries no suspensions.
    const ServerList plain = makeList(false);
    const Proof proof = voteProofOfSize("s1", 0, 20000);
    const CanonicalValue noService = ServersOut::build(plain, permits, std::vector<Proof>{proof});
    EXPECT_TRUE(noService["suspends"]->arrayValue()->empty());
    EXPECT_EQ(*noService["proofs"], CanonicalValue(Array{proof.value()}));
}

TEST(ServersOutTest, ShortestProofPerListedKey) {
    const Proof s1Long = voteProofOfSize("s1", 0, 20100);
    const Proof s1Short = voteProofOfSize("s1", 0, 20050);
    const Proof s1Same = voteProofOfSize("s1", 0, 20050);
    const Proof s4 = voteProofOfSize("s4", 2, 20050);
    const Proof s5 = voteProofOfSize("s5", 3, 20000);
    // A proof against a key this list does not hold: s1 under signer 5.
    const ServerList rekeyed = makeList(true, 5);
    // Signer 5 is s1's key in rekeyed alone, so the proof has to be verified there; servers()
    // holds signer 0 for s1. build goes by the key, so the proof is left out even though the id s1
    // is listed.
    VoteParts parts;
    parts.signerA = parts.signerB = 5;
    const Proof foreign = Proof::verify(CanonicalValue(voteProof(parts)), rekeyed.servers());

    // s1Long comes first in the input and must give way to a shorter proof, while s1Same, equal in
    // length to s1Short but later, must not replace it. The two are built alike, so this makes
    // sure their bytes differ and the result can tell them apart.
    ASSERT_NE(s1Short.bytes(), s1Same.bytes());
    const std::vector<Proof> proofs = {s1Long, foreign, s4, s1Short, s1Same, s5};
    const CanonicalValue body = ServersOut::build(servers(), {}, proofs);
    // Ascending by length; equal lengths by key bytes.
    std::vector<const Proof*> expected = {&s5, &s1Short, &s4};
    if (Canonical::byteOrderLess(s4.key().bytes(), s1Short.key().bytes())) std::swap(expected[1], expected[2]);
    Array values;
    for (const Proof* p : expected) values.push_back(p->value());
    EXPECT_EQ(*body["proofs"], CanonicalValue(values));
}

// A fork proof against s2 padded to exactly `size` bytes.
Proof forkProofOfSize(std::size_t size) {
    std::size_t pad = 0;
    for (int round = 0; round < 8; ++round) {
        ForkParts parts = forked("s2", 1);
        // The pad changes the entry's hash, so the head has to be rebuilt after it; with the old
        // head the path would no longer reach the signed hash.
        parts.pa.front()["pad"] = std::string(pad, 'p');
        parts.headA = head(parts.pa, "s2");
        const Object proof = forkProof(parts);
        const std::size_t length = Canonical::encode(CanonicalValue(proof)).size();
        if (length == size) return verify(proof);
        if (pad + size < length) break;
        pad = pad + size - length;
    }
    throw std::runtime_error("no proof of that size");
}

TEST(ServersOutTest, SizeBudget) {
    // Four proofs that fill the body to the byte: 27 + the proofs + 3 commas.
    const std::size_t big = 300000;
    const std::size_t small = ServersOut::maxBytes - ServersOut::emptyBytes - 3 - 3 * big;
    const std::vector<Proof> bigOnes = {voteProofOfSize("s1", 0, big), voteProofOfSize("s4", 2, big),
                                        voteProofOfSize("s5", 3, big)};
    // With extra 0 all four proofs fit at exactly maxBytes. With extra 1 they would need maxBytes
    // + 1, so one big proof and its comma go: maxBytes + 1 - 300000 - 1 = maxBytes - big.
    for (std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        std::vector<Proof> proofs = bigOnes;
        // build keeps one proof for each key, so the fourth must be against another server. s2 is
        // the remaining one with a key, and without the vote role it needs a fork proof.
        proofs.push_back(forkProofOfSize(small + extra));
        const CanonicalValue body = ServersOut::build(servers(), {}, proofs);
        const Bytes encoded = Canonical::encode(body);
        const Array& taken = *body["proofs"]->arrayValue();
        // The smallest comes first; with one byte more the last big one stays out.
        ASSERT_EQ(taken.size(), extra == 0 ? 4u : 3u);
        EXPECT_EQ(taken.front(), proofs.back().value());
        EXPECT_EQ(encoded.size(), extra == 0 ? ServersOut::maxBytes : ServersOut::maxBytes - big);
    }
}

}  // namespace
}  // namespace qel

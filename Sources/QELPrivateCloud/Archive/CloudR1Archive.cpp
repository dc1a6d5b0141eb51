/*
 * Packs a selection of messages and files into one sealed stream and unpacks it again. make lays
 * the plaintext out as views over the length field, the manifest and the caller's file bytes, then
 * walks them twice: through the strict reader and through the sealer. open goes the other way: it
 * compares the key tag, decrypts into two buffers, validates them and slices the files out.
 * received keeps downloaded parts only after a full trial open, while the stored form is read back
 * without one.
 */
#include "QELPrivateCloud/Archive/CloudR1Archive.h"

#include "QELPrivateCloud/Archive/CloudArchive.h"
#include "QELPrivateCloud/Archive/CloudContents.h"
#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/CloudRecoveryCode.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

namespace qel {

namespace {

using Code = CloudR1Error::Code;

// A malformed code becomes wrongCode, the same error open gives for a well-formed code whose tag
// does not match, so callers handle one case.
CloudRecoveryCode parseCode(std::string_view text) {
    try {
        return CloudRecoveryCode(text);
    } catch (const CloudFormatError&) {
        throw CloudR1Error(Code::wrongCode);
    }
}

ByteView bytesView(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string tagOf(const CloudRecoveryCode& code, ByteView scope) {
    const std::array<std::uint8_t, 16> tag = code.keyTag(scope);
    return Hex::encode(tag);
}

// A plaintext laid out as parts in order (the length field, the manifest,
// each file), read without joining them into one buffer.
class Parts {
public:
    // Holds views only, so the viewed buffers must outlive this object.
    explicit Parts(std::vector<ByteView> parts) : parts_(std::move(parts)) { skipEmpty(); }

    // Up to `wanted` bytes of the current part; none at the end.
    ByteView some(std::size_t wanted) {
        if (index_ == parts_.size()) return {};
        const ByteView part = parts_[index_];
        const std::size_t count = std::min(wanted, part.size() - offset_);
        const ByteView out = part.subspan(offset_, count);
        offset_ += count;
        skipEmpty();
        return out;
    }

    // Exactly `wanted` bytes (fewer at the end), joined in `scratch` only
    // when they span parts.
    ByteView exactly(std::size_t wanted, PlainBytes& scratch) {
        // With a 4-byte field, a 100-byte manifest and a 70000-byte file, a call for 65536 joins 4
        // + 100 + 65432 bytes in scratch; the next call finds the remaining 4568 and stops at the
        // end. A view into scratch lasts only until scratch is filled again.
        const ByteView first = some(wanted);
        if (first.size() == wanted || first.empty()) return first;
        scratch.assign(first.begin(), first.end());
        while (scratch.size() < wanted) {
            const ByteView piece = some(wanted - scratch.size());
            if (piece.empty()) break;
            scratch.insert(scratch.end(), piece.begin(), piece.end());
        }
        return ByteView(scratch.data(), scratch.size());
    }

private:
    // Stepping past used-up and empty parts keeps an empty view as the sign of the end; otherwise
    // an empty file in the middle would look like the end of the plaintext.
    void skipEmpty() {
        while (index_ < parts_.size() && offset_ == parts_[index_].size()) {
            ++index_;
            offset_ = 0;
        }
    }

    std::vector<ByteView> parts_;
    std::size_t index_ = 0;
    std::size_t offset_ = 0;
};

// The manifest text; messages as given, files as their entries.
std::string manifestOf(const CloudR1Selection& selection, const std::vector<nlohmann::json>& files) {
    nlohmann::json messages = nlohmann::json::array();
    for (const CloudR1Message& m : selection.messages) {
        messages.push_back({{"chat", m.chat},
                            {"id", m.id},
                            {"direction", m.direction},
                            {"time", m.time},
                            {"text", m.text},
                            {"file_ids", m.fileIDs}});
    }
    nlohmann::json manifest = {{"v", 1}, {"messages", std::move(messages)}, {"files", files}};
    try {
        return manifest.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written as JSON.
        throw CloudFormatError(CloudFormatError::Code::manifest);
    }
}

}  // namespace

Secret CloudR1Archive::newRecoveryCode() {
    Bytes secret = CloudCrypto::random(CloudRecoveryCode::secretLength);
    WipeOnExit wipe{secret};
    return CloudRecoveryCode::encode(secret);
}

Secret CloudR1Archive::secret(std::string_view code) { return parseCode(code).secret().copy(); }

Secret CloudR1Archive::code(ByteView secret) {
    try {
        return CloudRecoveryCode::encode(secret);
    } catch (const CloudFormatError&) {
        throw CloudR1Error(Code::wrongCode);
    }
}

std::string CloudR1Archive::tag(std::string_view recovery, std::string_view scope) {
    const CloudRecoveryCode code = parseCode(recovery);
    const Bytes scopeBytes = Hex::decode(scope, 16);
    return tagOf(code, scopeBytes);
}

bool CloudR1Archive::match(std::string_view a, std::string_view b) noexcept {
    if (a.size() != 32 || b.size() != 32) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    }
    return difference == 0;
}

// Throws wrongCode instead of returning false when the code text does not parse.
bool CloudR1Archive::opens(std::string_view recovery, std::string_view scope, std::string_view reported) {
    return match(tag(recovery, scope), reported);
}

CloudR1Archive CloudR1Archive::make(const CloudR1Selection& selection, std::string_view scope,
                                    std::string_view recovery, std::int64_t limit) {
    const std::int64_t budget = std::min(limit, largest);
    std::int64_t remaining = budget;
    if (selection.messages.empty() && selection.files.empty()) throw CloudR1Error(Code::empty);
    std::vector<nlohmann::json> files;
    files.reserve(selection.files.size());
    for (const CloudR1File& file : selection.files) {
        const auto size = static_cast<std::int64_t>(file.bytes.size());
        // Comparing with what is left, rather than adding sizes up, cannot overflow, and an
        // oversized file is refused before it is hashed.
        if (remaining < 0 || size > remaining) throw CloudR1Error(Code::tooLarge);
        remaining -= size;
        const CloudCrypto::Digest digest = CloudCrypto::sha256(ByteView(file.bytes.data(), file.bytes.size()));
        files.push_back({{"id", file.id}, {"name", file.name}, {"size", size}, {"sha256", Hex::encode(digest)}});
    }
    const CloudRecoveryCode code = parseCode(recovery);
    const Bytes scopeBytes = Hex::decode(scope, 16);

    std::string manifest = manifestOf(selection, files);
    WipeTextOnExit wipeManifest{manifest};
    // Passing this bounds the manifest by `largest`, so its length fits the 32-bit field written
    // below.
    if (static_cast<std::int64_t>(manifest.size()) > remaining) throw CloudR1Error(Code::tooLarge);

    std::uint64_t length = 4 + manifest.size();
    for (const CloudR1File& file : selection.files) length += file.bytes.size();
    // Rounds up to whole records: 65536 bytes make 1 record and 65537 make 2. The sealed size then
    // follows from a fixed header and a fixed cost per record, so an archive over budget is
    // refused before any encryption.
    const std::uint64_t records = (length + piece - 1) / piece;
    const std::uint64_t predicted = CloudArchive::headerLength + length + CloudArchive::recordOverhead * records;
    if (budget < 0 || predicted > static_cast<std::uint64_t>(budget)) throw CloudR1Error(Code::tooLarge);

    std::array<std::uint8_t, 4> lengthField{};
    CloudCrypto::putU32(lengthField.data(), static_cast<std::uint32_t>(manifest.size()));
    // The views point into lengthField, manifest and the selection, which must stay unchanged
    // until sealing ends.
    std::vector<ByteView> layout{ByteView(lengthField), bytesView(manifest)};
    for (const CloudR1File& file : selection.files) layout.emplace_back(file.bytes.data(), file.bytes.size());

    // Reading uses up a Parts, so the check and the sealing each get their own over the same
    // layout. Contents that the strict reader would refuse on opening fail here, before anything
    // is sealed.
    Parts checking(layout);
    (void)CloudContents::validate([&checking](std::size_t wanted) { return checking.some(wanted); });

    CloudR1Archive archive;
    archive.bytes.reserve(predicted);
    Parts sealing(layout);
    PlainBytes scratch;
    // The record count above assumes full pieces, so exactly is needed: some would stop at each
    // part's border and yield more, shorter pieces.
    const CloudArchive::Next next = [&sealing, &scratch]() -> ByteView { return sealing.exactly(piece, scratch); };
    const CloudArchive::Write write = [&archive](ByteView part) {
        archive.bytes.insert(archive.bytes.end(), part.begin(), part.end());
    };
    const CloudArchive::Sealed sealed =
        CloudArchive::seal(code, scopeBytes, static_cast<std::uint32_t>(records), next, write);
    archive.scope = std::string(scope);
    archive.id = Hex::encode(sealed.id);
    archive.keyTag = tagOf(code, scopeBytes);
    archive.digest.assign(sealed.sha256.begin(), sealed.sha256.end());
    return archive;
}

CloudR1Selection CloudR1Archive::open(std::string_view recovery) const {
    if (static_cast<std::int64_t>(bytes.size()) > largest) throw CloudR1Error(Code::tooLarge);
    const CloudRecoveryCode code = parseCode(recovery);
    const Bytes scopeBytes = Hex::decode(scope, 16);
    const Bytes idBytes = Hex::decode(id, 16);
    // Catches a wrong code before any decryption, so it is reported as wrongCode and not as a
    // failure of the stream.
    if (!match(tagOf(code, scopeBytes), keyTag)) throw CloudR1Error(Code::wrongCode);

    // The length field and the manifest go to `head`, everything after them
    // (the files' bytes) to `tail`, so the files need not be moved out of
    // one joined plaintext.
    PlainBytes head;
    PlainBytes tail;
    tail.reserve(bytes.size());
    // Covers the length field alone at first and grows once that field is complete, even if
    // records split it. With a manifest of 100 bytes, a 65536-byte record gives 4 bytes to head,
    // headLength becomes 104, the next 100 bytes follow and 65432 go to tail.
    std::uint64_t headLength = 4;
    const CloudArchive::Stage stage = [&](ByteView record) {
        while (!record.empty()) {
            if (head.size() < headLength) {
                const std::size_t count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(headLength - head.size(), record.size()));
                head.insert(head.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(count));
                record = record.subspan(count);
                // Widened to 64 bits before adding, so a length near the 32-bit maximum cannot
                // wrap. An overlong one sends the rest of the stream to head, and validate judges
                // it afterwards.
                if (head.size() == 4) headLength = 4 + std::uint64_t{CloudCrypto::getU32(head.data())};
            } else {
                tail.insert(tail.end(), record.begin(), record.end());
                record = {};
            }
        }
    };
    std::size_t offset = 0;
    const CloudArchive::Read read = [this, &offset](std::size_t wanted) -> ByteView {
        const std::size_t count = std::min(wanted, bytes.size() - offset);
        const ByteView out(bytes.data() + offset, count);
        offset += count;
        return out;
    };
    CloudArchive::open(code, scopeBytes, idBytes, digest, read, stage);

    // The buffers are parsed only after the whole stream has opened, and validate must pass before
    // the slicing below, which relies on the manifest's sizes.
    Parts checking({ByteView(head.data(), head.size()), ByteView(tail.data(), tail.size())});
    const CloudContents contents =
        CloudContents::validate([&checking](std::size_t wanted) { return checking.some(wanted); });
    CloudR1Selection selection;
    selection.messages.reserve(contents.messages.size());
    for (const CloudContents::Message& m : contents.messages) {
        selection.messages.push_back({m.chat, m.id, m.direction, m.time, m.text, m.fileIDs});
    }
    selection.files.reserve(contents.files.size());
    // Files lie back to back in manifest order: with sizes 10, 20 and 30, the first two are copied
    // from offsets 0 and 10, and the third takes over tail once its first 30 bytes are erased.
    // tail must not be read after that move.
    std::size_t at = 0;
    for (std::size_t i = 0; i < contents.files.size(); ++i) {
        const CloudContents::File& f = contents.files[i];
        const auto size = static_cast<std::size_t>(f.size);
        CloudR1File file{f.id, f.name, {}};
        if (i + 1 == contents.files.size()) {
            // The last file's bytes end the plaintext: keep the buffer itself.
            tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(at));
            file.bytes = std::move(tail);
        } else {
            file.bytes.assign(tail.begin() + static_cast<std::ptrdiff_t>(at),
                              tail.begin() + static_cast<std::ptrdiff_t>(at + size));
        }
        at += size;
        selection.files.push_back(std::move(file));
    }
    return selection;
}

CloudR1Archive CloudR1Archive::received(std::string scope, std::string id, std::string_view recovery, Bytes digest,
                                        Bytes bytes) {
    CloudR1Archive archive;
    // Computed before scope is moved away below. As the tag comes from this same code, the tag
    // comparison in open matches by construction; it is the decryption and validation there that
    // can refuse the parts.
    archive.keyTag = tag(recovery, scope);
    archive.scope = std::move(scope);
    archive.id = std::move(id);
    archive.digest = std::move(digest);
    archive.bytes = std::move(bytes);
    (void)archive.open(recovery);
    return archive;
}

// The recovery code is not among the fields, so a stored archive still needs it to open.
std::string CloudR1Archive::storedJSON() const {
    const nlohmann::json json = {{"scope", scope},
                                 {"id", id},
                                 {"keyTag", keyTag},
                                 {"digest", Base64::encode(digest)},
                                 {"bytes", Base64::encode(bytes)}};
    return json.dump();
}

CloudR1Archive CloudR1Archive::fromStoredJSON(std::string_view text) {
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        CloudR1Archive archive;
        // at throws for a missing key and get for a wrong type, both caught below; unknown keys
        // are ignored. A wrong tag or digest shows up only when the archive is opened.
        archive.scope = json.at("scope").get<std::string>();
        archive.id = json.at("id").get<std::string>();
        archive.keyTag = json.at("keyTag").get<std::string>();
        archive.digest = Base64::decode(json.at("digest").get<std::string>());
        archive.bytes = Base64::decode(json.at("bytes").get<std::string>());
        return archive;
    } catch (const nlohmann::json::exception& e) {
        throw CloudDecodingError(std::string("stored archive: ") + e.what());
    } catch (const WireError&) {
        throw CloudDecodingError("stored archive: bad Base64");
    }
}

}  // namespace qel

/*
 * Makes 12-word recovery phrases, reads typed ones back into 14 bytes of entropy, and derives from
 * that entropy the proof and the wrapped account key for registration. The first eleven words
 * carry 10 bits each and the twelfth a 10-bit checksum, so generating and reading must agree on
 * bit order and on the two unused last bits being zero. Typed text is normalized before it is
 * looked up in the word list, which is loaded once and shared. The wiping guards hold references
 * and are declared after the variables they cover, so they run while those are still alive.
 */
#include "QELAccountKeys/Phrase.h"
#include "QELWire/Secret.h"

#include "QELAccountKeys/Backend.h"
#include "QELAccountKeys/Detail/Unicode.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace qel {

namespace {

// Word i (0...10) of the entropy: bits 10·i ... 10·i + 9, most significant first.
int indexAt(ByteView e, std::size_t i) {
    // Words straddle bytes: word 1 takes the low 6 bits of e[1], then the high 4 bits of e[2].
    // Word 10 ends at bit 109, inside e[13].
    int value = 0;
    for (std::size_t bit = 10 * i; bit < 10 * i + 10; ++bit) {
        value = (value << 1) | ((e[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return value;
}

// Overwrites the words of a typed phrase on every way out.
struct WipeWordsOnExit {
    std::vector<std::string>& words;
    ~WipeWordsOnExit() {
        for (std::string& w : words) Secret::wipe(w);
    }
};

// The same for the phrase as scalars.
struct WipeScalarsOnExit {
    std::u32string& text;
    ~WipeScalarsOnExit() {
        if (!text.empty()) qel_crypto_cleanse(text.data(), text.size() * sizeof(char32_t));
    }
};

// The inverse of indexAt. It only sets bits and clears none, so the bytes must start as zero.
// Index 1 as word 0 has just its last bit set, which is bit 9, or 0x40 in e[1].
void putIndex(Bytes& e, std::size_t i, int index) {
    for (std::size_t k = 0; k < 10; ++k) {
        if ((index >> (9 - k)) & 1) {
            const std::size_t bit = 10 * i + k;
            e[bit / 8] = static_cast<std::uint8_t>(e[bit / 8] | (0x80u >> (bit % 8)));
        }
    }
}

}  // namespace

// description() reads kind_ and index_, so what_ must stay declared after both of them in the
// class.
PhraseError::PhraseError(Kind kind, std::optional<int> index)
    : kind_(kind), index_(index), what_(description()) {}

std::optional<int> PhraseError::number() const noexcept {
    if (!index_) return std::nullopt;
    return *index_ + 1;
}

std::string PhraseError::message() const {
    switch (kind_) {
        case Kind::count:
            return "Фраза восстановления состоит из 12 слов";
        case Kind::word:
            return "Слова нет в списке: слово № " + std::to_string(number().value_or(0));
        case Kind::checksum:
            return "Фраза не сходится: проверьте слова и их порядок";
    }
    return {};
}

std::string PhraseError::description() const {
    std::string out = "PhraseError(" + std::string(rawValue(kind_));
    // Only the position is given, as in "PhraseError(word, 3)" for the fourth word; the typed word
    // itself stays out of the text.
    if (index_) out += ", " + std::to_string(*index_);
    return out + ")";
}

std::string_view PhraseError::rawValue(Kind kind) noexcept {
    switch (kind) {
        case Kind::count:
            return "count";
        case Kind::word:
            return "word";
        case Kind::checksum:
            return "checksum";
    }
    return {};
}

namespace PhraseWords {

// Failures inside the try come back as the exception_ptr side of Result, which lets loaded() keep
// them. A missing file, a wrong digest and a wrong word count all become WireError::backend, while
// other read errors stay system errors.
Result load(const std::filesystem::path& path, ByteView digest) {
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            if (errno == ENOENT) throw WireError::backend;
            throw std::system_error(errno, std::generic_category(), "phrase word list");
        }
        const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad()) throw std::system_error(EIO, std::generic_category(), "phrase word list");
        const Bytes actual = WireHash::sha256(bytes);
        if (!std::equal(actual.begin(), actual.end(), digest.begin(), digest.end())) {
            throw WireError::backend;
        }
        const std::u32string text =
            detail::scalars(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        List list;
        std::u32string current;
        auto flush = [&] {
            if (current.empty()) return;
            list.words.push_back(detail::utf8(current));
            current.clear();
        };
        for (const char32_t c : text) {
            // U+001C...U+001F stay part of a word here, whereas normalize() splits typed text at
            // them.
            if (detail::isSeparator(c) && !(c >= 0x1C && c <= 0x1F)) {
                flush();
            } else {
                current.push_back(c);
            }
        }
        flush();
        for (std::size_t i = 0; i < list.words.size(); ++i) {
            list.index[list.words[i]] = static_cast<int>(i);
        }
        // A repeated word takes one slot in the map but two in the vector, so comparing both sizes
        // with count also rejects duplicates.
        if (list.words.size() != count || list.index.size() != count) throw WireError::backend;
        return list;
    } catch (...) {
        return std::current_exception();
    }
}

std::optional<std::filesystem::path> location() {
    // An empty variable counts as unset. A path given this way is returned without checking that
    // it exists, so a bad one shows up as an error from load().
    if (const char* override = std::getenv("QEL_PHRASE_WORDS"); override != nullptr && *override != 0) {
        return std::filesystem::path(override);
    }
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const auto dir = program.parent_path();
    for (const auto& candidate : {dir / ".." / "share" / "qel" / fileName, dir / fileName}) {
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

const Result& loaded() {
    // A failure is kept just like a list: putting the file right later has no effect until the
    // process restarts.
    static const Result result = [] {
        const auto path = location();
        if (!path) return Result(std::make_exception_ptr(WireError::backend));
        try {
            return load(*path, Hex::decode(digestHex, 32));
        } catch (...) {
            return Result(std::current_exception());
        }
    }();
    return result;
}

const List& words() {
    const Result& result = loaded();
    if (const auto* error = std::get_if<std::exception_ptr>(&result)) std::rethrow_exception(*error);
    return std::get<List>(result);
}

}  // namespace PhraseWords

namespace Phrase {

std::vector<std::string> normalize(const std::vector<std::string>& texts) {
    // Every copy of the phrase is wiped when it ends; the joined text is
    // given its full size at once, so growing leaves no partial copy behind.
    std::size_t length = texts.empty() ? 0 : texts.size() - 1;
    // Adds to the one space between neighbours: "ab" and "cde" need 1 + 2 + 3 = 6 bytes.
    for (const std::string& text : texts) length += text.size();
    std::string joined;
    joined.reserve(length);
    const WipeTextOnExit wipeJoined{joined};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined += texts[i];
    }
    // Composing comes first so that е followed by a combining diaeresis becomes the single scalar
    // ё, and lower-casing then turns Ё into ё. The replacement in the loop below looks for that
    // one scalar only.
    std::string composed = detail::nfc(joined);
    const WipeTextOnExit wipeComposed{composed};
    std::string lowered = detail::lowercase(composed);
    const WipeTextOnExit wipeLowered{lowered};
    std::u32string list = detail::scalars(lowered);
    const WipeScalarsOnExit wipeList{list};
    std::u32string current;
    current.reserve(list.size());
    const WipeScalarsOnExit wipeCurrent{current};
    std::vector<std::string> found;
    // Words are at least one scalar long with a separator between them, so 5 scalars hold at most
    // 3 words, which is 5 / 2 + 1. The vector therefore never regrows.
    found.reserve(list.size() / 2 + 1);
    const WipeWordsOnExit wipeFound{found};
    for (const char32_t c : list) {
        if (detail::isSeparator(c)) {
            if (!current.empty()) found.push_back(detail::utf8(current));
            // clear() only resets the length. Without the wipe, the tail of a long word would
            // remain behind a shorter one, beyond the size that the exit guard covers.
            qel_crypto_cleanse(current.data(), current.size() * sizeof(char32_t));
            current.clear();
        } else {
            current.push_back(c == U'\u0451' ? U'\u0435' : c);
        }
    }
    if (!current.empty()) found.push_back(detail::utf8(current));
    // The result in a list of its own exact size; the working list is wiped.
    std::vector<std::string> words;
    words.reserve(found.size());
    for (const std::string& w : found) words.push_back(w);
    return words;
}

int checksum(ByteView entropy) {
    Bytes input = WirePrefix::phraseCheck();
    input.insert(input.end(), entropy.begin(), entropy.end());
    WipeOnExit guard{input};
    const Bytes digest = WireHash::sha256(input);
    // All 8 bits of the first byte and the top 2 of the second give 0...1023, a valid list
    // position. Bytes 0xAB 0xC0 give 171 * 4 + 3 = 687.
    return digest[0] * 4 + (digest[1] >> 6);
}

Bytes entropy(const std::vector<std::string>& texts) {
    std::vector<std::string> words = normalize(texts);
    const WipeWordsOnExit wipeWords{words};
    // The count is tested before the list is loaded, so a phrase of the wrong length gets this
    // error even when the list can't be read. It also keeps the loop below within indices.
    if (words.size() != wordCount) throw PhraseError(PhraseError::Kind::count);
    const PhraseWords::List& list = PhraseWords::words();
    std::array<int, wordCount> indices{};
    struct WipeIndices {
        std::array<int, wordCount>& indices;
        // sizeof applied to a reference gives the size of the array it refers to, so all twelve
        // indices are wiped.
        ~WipeIndices() { qel_crypto_cleanse(indices.data(), sizeof indices); }
    } wipeIndices{indices};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto found = list.index.find(words[i]);
        if (found == list.index.end()) throw PhraseError(PhraseError::Kind::word, static_cast<int>(i));
        indices[i] = found->second;
    }
    Bytes e(entropyLength, 0);
    WipeOnExit guard{e};
    // Eleven words fill bits 0...109; the last two bits of e[13] stay zero, as generate() leaves
    // them.
    for (std::size_t i = 0; i + 1 < wordCount; ++i) putIndex(e, i, indices[i]);
    if (checksum(e) != indices[wordCount - 1]) throw PhraseError(PhraseError::Kind::checksum);
    // Returns a separate copy, because guard still refers to e when the function ends.
    return Bytes(e);
}

}  // namespace Phrase

namespace ClassicPhrase {

std::vector<std::string> generate() {
    Bytes e = Backend::random(Phrase::entropyLength);
    WipeOnExit guard{e};
    // Clears bits 110 and 111, which no word carries. The checksum covers all 14 bytes, so if
    // these bits were left random, entropy() would usually hash different bytes and refuse the
    // phrase.
    e[13] = static_cast<std::uint8_t>(e[13] & 0xFC);
    const PhraseWords::List& list = PhraseWords::words();
    // Room for every word at once: a vector that grows leaves the words it
    // held behind.
    std::vector<std::string> words;
    words.reserve(Phrase::wordCount);
    for (std::size_t i = 0; i + 1 < Phrase::wordCount; ++i) {
        words.push_back(list.words[static_cast<std::size_t>(indexAt(e, i))]);
    }
    words.push_back(list.words[static_cast<std::size_t>(Phrase::checksum(e))]);
    return words;
}

// Throws what Phrase::entropy throws, before deriving anything. The proof and the wrapping key
// come from the same entropy and login salt; only their HKDF labels keep them apart, so the two
// labels must differ.
Registration registration(std::string_view login, const std::vector<std::string>& words,
                          const AccountKey& key) {
    Bytes e = Phrase::entropy(words);
    WipeOnExit entropyGuard{e};
    const Bytes salt = AccountSalt::of(login);
    Registration out;
    Bytes proof = Backend::hkdfSHA256(e, salt, WirePrefix::hkdfPhraseAuth(), 32);
    out.proof.assign(proof.begin(), proof.end());
    Secret::wipe(proof);
    Bytes wrapKey = Backend::hkdfSHA256(e, salt, WirePrefix::hkdfPhraseWrap(), 32);
    WipeOnExit wrapGuard{wrapKey};
    out.wrap = KeyWrap::seal(key, wrapKey, login, WrapPurpose::seed, Backend::random(12));
    return out;
}

}  // namespace ClassicPhrase

}  // namespace qel

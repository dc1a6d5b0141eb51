#pragma once

#include "QELAccountKeys/Vault.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qel {

// Why a typed recovery phrase was refused.
class PhraseError : public std::exception {
public:
    enum class Kind { count, word, checksum };

    explicit PhraseError(Kind kind, std::optional<int> index = std::nullopt);

    Kind kind() const noexcept { return kind_; }
    // The 0-based position of the offending word, when there is one.
    std::optional<int> index() const noexcept { return index_; }
    // The 1-based position shown to the user.
    std::optional<int> number() const noexcept;
    // The Russian text shown to the user.
    std::string message() const;
    // "PhraseError(kind)" or "PhraseError(kind, index)".
    std::string description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    static std::string_view rawValue(Kind kind) noexcept;

    friend bool operator==(const PhraseError& a, const PhraseError& b) noexcept {
        return a.kind_ == b.kind_ && a.index_ == b.index_;
    }

private:
    Kind kind_;
    std::optional<int> index_;
    std::string what_;
};

// The recovery-phrase word list: 1,024 distinct words, accepted only when the
// file's SHA-256 is the digest held here.
namespace PhraseWords {

inline constexpr std::size_t count = 1024;
// SHA-256 of the resource file, byte for byte.
inline constexpr std::string_view digestHex =
    "a3f9263ee241f23cc71966c6fedb27e007e70c17d4ba972005291f4e5d1fe89b";
// The resource's file name; QEL_PHRASE_WORDS names another path.
inline constexpr std::string_view fileName = "phrase-words.txt";

struct List {
    std::vector<std::string> words;
    std::map<std::string, int, std::less<>> index;
};

// The list or the error its loading threw.
using Result = std::variant<List, std::exception_ptr>;

// Reads and checks the list at `path` against `digest` (32 bytes).
Result load(const std::filesystem::path& path, ByteView digest);
// Where the list is looked for: $QEL_PHRASE_WORDS, then
// <program dir>/../share/qel/phrase-words.txt, then <program dir>/phrase-words.txt.
std::optional<std::filesystem::path> location();
// Loaded once per process; every later call returns the same result.
const Result& loaded();
// The list, or the loading error thrown again.
const List& words();

}  // namespace PhraseWords

namespace Phrase {

inline constexpr std::size_t wordCount = 12;
inline constexpr std::size_t entropyLength = 14;

// NFC, full lower-casing, split at White_Space and U+001C...U+001F, ё read as е.
std::vector<std::string> normalize(const std::vector<std::string>& texts);
// The 14 entropy bytes of a typed phrase; throws PhraseError, or the word
// list's loading error. The caller wipes the result.
Bytes entropy(const std::vector<std::string>& texts);
// The first 10 bits of SHA-256(phrase-check label ‖ entropy).
int checksum(ByteView entropy);

}  // namespace Phrase

namespace ClassicPhrase {

struct Registration {
    PlainBytes proof;  // 32 bytes, wiped when released
    Bytes wrap;   // 60-byte key wrap of purpose seed
};

// Twelve words from the list: eleven random, the twelfth the checksum.
std::vector<std::string> generate();
Registration registration(std::string_view login, const std::vector<std::string>& words,
                          const AccountKey& key);

}  // namespace ClassicPhrase

}  // namespace qel

// Peers' texts through the chat list and conversation rules. The input is a
// text, or a query and a text split at the first zero byte. Properties:
// every text that comes out is well-formed UTF-8; a reply excerpt is one
// line of at most 80 scalars (plus "…" when cut) without white space at its
// ends or doubled inside; a draft line exists exactly when the draft holds
// something other than white space, holds no line break, does not start
// with white space and has at most 160 user-perceived characters; a blank
// query, the query "@" and a title equal to the query always match; a
// typed login that is accepted is a normal login.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountKeys/AccountLogin.h"
#include "QELChatUI/ChatList/ClassicChatRowRules.h"
#include "QELChatUI/ChatList/ClassicChatSearch.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Conversation/ClassicReplyCopy.h"
#include "QELWire/UTF8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

icu::UnicodeString unicode(const std::string& utf8) { return icu::UnicodeString::fromUTF8(utf8); }

std::int32_t scalars(const icu::UnicodeString& text) { return text.countChar32(); }

std::int32_t graphemes(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    QEL_FUZZ_CHECK(U_SUCCESS(status));
    breaks->setText(text);
    std::int32_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

bool isBreak(UChar32 c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool anyNonBlank(const icu::UnicodeString& text) {
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        if (!u_isUWhiteSpace(text.char32At(i))) return true;
    }
    return false;
}

void checkExcerpt(const std::string& excerpt) {
    QEL_FUZZ_CHECK(qel::isWellFormedUTF8(excerpt));
    const icu::UnicodeString text = unicode(excerpt);
    QEL_FUZZ_CHECK(!text.isEmpty());
    QEL_FUZZ_CHECK(scalars(text) <= 81);
    if (scalars(text) == 81) QEL_FUZZ_CHECK(text.char32At(text.length() - 1) == 0x2026);
    QEL_FUZZ_CHECK(!u_isUWhiteSpace(text.char32At(0)));
    UChar32 before = 0;
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        QEL_FUZZ_CHECK(!isBreak(c));
        QEL_FUZZ_CHECK(!(u_isUWhiteSpace(c) && c != 0x20));
        QEL_FUZZ_CHECK(!(c == 0x20 && before == 0x20));
        before = c;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string query = zero == std::string::npos ? input : input.substr(0, zero);
    const std::string text = zero == std::string::npos ? input : input.substr(zero + 1);

    for (const char* kind : {"text", "note", "file", "poll"}) {
        QEL_FUZZ_CHECK(qel::isWellFormedUTF8(qel::ClassicMessageCopy::content(std::string(kind), text)));
        checkExcerpt(qel::ClassicReplyCopy::excerpt(std::string(kind), text));
    }

    const std::optional<std::string> line = qel::ClassicChatRowRules::draftLine(text);
    QEL_FUZZ_CHECK(line.has_value() == anyNonBlank(unicode(text)));
    if (line) {
        QEL_FUZZ_CHECK(qel::isWellFormedUTF8(*line));
        const icu::UnicodeString shown = unicode(*line);
        QEL_FUZZ_CHECK(!shown.isEmpty() && !u_isUWhiteSpace(shown.char32At(0)));
        QEL_FUZZ_CHECK(graphemes(shown) <= qel::ClassicChatRowRules::draftGraphemes);
        for (std::int32_t i = 0; i < shown.length(); i = shown.moveIndex32(i, 1)) QEL_FUZZ_CHECK(!isBreak(shown.char32At(i)));
    }

    QEL_FUZZ_CHECK(qel::ClassicChatSearch::matches("@", std::nullopt, text, "en_US"));
    QEL_FUZZ_CHECK(qel::ClassicChatSearch::matches(query, query, "x", "tr_TR"));
    if (!anyNonBlank(unicode(query))) QEL_FUZZ_CHECK(qel::ClassicChatSearch::matches(query, std::nullopt, "x"));
    if (const std::optional<std::string> login = qel::ClassicMessageCopy::login(text)) {
        QEL_FUZZ_CHECK(qel::AccountLogin::isNormal(*login));
    }
    return 0;
}

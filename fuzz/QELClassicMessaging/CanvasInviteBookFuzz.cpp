// The chat's stored invitation book and the canvas letters applied to it.
// Properties: a stored book that reads writes back to text that reads to the
// same book; refusals are only the canvas's own and the hex reader's; a
// letter never leaves a book with more than 64 rows, more than 8 open ones
// or more than 6 admissions, nor a changed book when it answers nothing.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasInviteBook.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using qel::ByteView;
using qel::CanvasInviteBook;

namespace {

constexpr std::int64_t now = 1'750'000'000'000;

std::size_t openRows(const CanvasInviteBook& book) {
    return static_cast<std::size_t>(
        std::count_if(book.rows.begin(), book.rows.end(), [](const CanvasInviteBook::Row& r) { return r.key.has_value(); }));
}

CanvasInviteBook crowded() {
    CanvasInviteBook book;
    for (int i = 0; i < 63; ++i) {
        std::string sid = std::to_string(i);
        sid = std::string(32 - sid.size(), 'a') + sid;
        const bool open = i >= 55;
        book.rows.push_back({sid, i == 60, now - i, "self", std::nullopt,
                             open ? std::optional<qel::PlainString>(qel::PlainString(64, '1')) : std::nullopt});
    }
    book.admitted = {now - 10, now - 5};
    return book;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    try {
        const CanvasInviteBook stored = CanvasInviteBook::decode(input);
        const qel::PlainString again = stored.encode();
        const CanvasInviteBook reread =
            CanvasInviteBook::decode(ByteView(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()));
        QEL_FUZZ_CHECK(reread == stored);
    } catch (const qel::CanvasError& e) {
        QEL_FUZZ_CHECK(e.code() == qel::CanvasError::Code::malformed || e.code() == qel::CanvasError::Code::capacity);
    }

    qel::StrictJSONObject letter;
    try {
        letter = qel::StrictJSON::object(input, 12);
    } catch (const qel::GreetingError&) {
        return 0;
    }
    for (const std::int64_t at : {now, now - 1, now + 300'000, now - 86'400'000}) {
        CanvasInviteBook book = crowded();
        const CanvasInviteBook before = book;
        try {
            const auto changed = book.receive(letter, at, now, std::string(31, 'a') + "9");
            if (!changed) QEL_FUZZ_CHECK(book == before);
        } catch (const qel::CanvasError& e) {
            QEL_FUZZ_CHECK(e.code() == qel::CanvasError::Code::malformed);
            QEL_FUZZ_CHECK(book == before);
        } catch (const qel::WireError&) {
            QEL_FUZZ_CHECK(book == before);
        }
        QEL_FUZZ_CHECK(book.rows.size() <= CanvasInviteBook::maxRows);
        QEL_FUZZ_CHECK(openRows(book) <= CanvasInviteBook::maxOpen);
        QEL_FUZZ_CHECK(book.admitted.size() <= CanvasInviteBook::admissionsPerWindow);
    }
    (void)CanvasInviteBook::resultSID(letter);
    (void)CanvasInviteBook::announcesCanvas(letter.find("f"));
    return 0;
}

// Checks the two ticket forms of the speech road. The first byte chooses the
// form, the rest is the ticket. An accepted ticket never carries a byte that
// could end or split a request head: the head built with it has exactly its
// own lines.

#include "QELClassicAccount/ClassicTicketForms.h"
#include "QELClassicAccount/Speech/ClassicSpeakRequests.h"
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"

#include "../QELWire/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::size_t lineEnds(const qel::Bytes& head) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < head.size(); ++i) {
        if (head[i] == '\r' && head[i + 1] == '\n') ++count;
    }
    return count;
}

bool unsafe(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 5000) return 0;
    const std::string_view ticket(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool speaking = data[0] & 1;
    if (speaking) {
        if (!qel::ClassicSpeaking::validTicket(ticket)) return 0;
        QEL_FUZZ_CHECK(ticket.size() <= 4096 && ticket.starts_with("kt1."));
        QEL_FUZZ_CHECK(std::count(ticket.begin(), ticket.end(), '.') == 2);
        QEL_FUZZ_CHECK(std::none_of(ticket.begin(), ticket.end(), unsafe));
        QEL_FUZZ_CHECK(lineEnds(qel::ClassicSpeaking::speakHead("speech.example", ticket, 10)) == 9);
    } else {
        if (!qel::ClassicTranscription::validTicket(ticket)) return 0;
        QEL_FUZZ_CHECK(!ticket.empty() && ticket.size() <= qel::ClassicTranscription::ticketMax);
        QEL_FUZZ_CHECK(ticket.front() != '=');
        QEL_FUZZ_CHECK(std::none_of(ticket.begin(), ticket.end(), unsafe));
        const std::size_t pad = ticket.find('=');
        QEL_FUZZ_CHECK(pad == std::string_view::npos ||
                       ticket.find_first_not_of('=', pad) == std::string_view::npos);
        QEL_FUZZ_CHECK(lineEnds(qel::ClassicTranscription::head("speech.example", ticket, 10)) == 9);
    }
    return 0;
}

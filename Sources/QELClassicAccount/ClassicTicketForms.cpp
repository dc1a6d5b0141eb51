/*
 * Checks the written form of two kinds of ticket by looking at the bytes alone, without decoding
 * them, so a true result says nothing about whether a server would accept the ticket.
 */
#include "QELClassicAccount/ClassicTicketForms.h"

namespace qel {

namespace {

bool letterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

namespace ClassicTranscription {

bool validTicket(std::string_view ticket) {
    if (ticket.empty() || ticket.size() > ticketMax) return false;
    std::size_t i = 0;
    // Stops at the first byte outside the set; the loop below then lets only "=" follow, so "ab=="
    // passes and "ab=c" fails at "c".
    while (i < ticket.size()) {
        const char c = ticket[i];
        if (!letterOrDigit(c) && c != '-' && c != '.' && c != '_' && c != '~' && c != '+' && c != '/') break;
        ++i;
    }
    if (i == 0) return false;
    for (; i < ticket.size(); ++i) {
        if (ticket[i] != '=') return false;
    }
    return true;
}

}  // namespace ClassicTranscription

namespace ClassicSpeaking {

bool validTicket(std::string_view ticket) {
    if (ticket.size() > 4096 || !ticket.starts_with("kt1.")) return false;
    const std::string_view rest = ticket.substr(4);
    const std::size_t dot = rest.find('.');
    // Exactly one dot may remain after the prefix: "kt1.ab.cd=" leaves "ab.cd=", which splits at 2
    // into "ab" and "cd=", the second with one pad.
    if (dot == std::string_view::npos || rest.find('.', dot + 1) != std::string_view::npos) return false;
    for (const std::string_view part : {rest.substr(0, dot), rest.substr(dot + 1)}) {
        std::size_t i = 0;
        while (i < part.size() && (letterOrDigit(part[i]) || part[i] == '_' || part[i] == '-')) ++i;
        if (i == 0) return false;
        const std::size_t pads = part.size() - i;
        if (pads > 2) return false;
        for (; i < part.size(); ++i) {
            if (part[i] != '=') return false;
        }
    }
    return true;
}

}  // namespace ClassicSpeaking

}  // namespace qel

/*
 * Builds the bytes sent to the speech host: two plain GET heads, and a POST in two parts. For
 * speech the body is made first, because speakHead() needs its length, and the caller then appends
 * it to the head. Text and voice are checked and escaped in speakBody(), so a bad input throws
 * before there is anything to send.
 */
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakRequests.h"
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"

#include <unicode/utf8.h>

#include <cstdio>

namespace qel::ClassicSpeaking {

namespace {

// The head of a GET without a ticket.
Bytes getHead(std::string_view host, std::string_view path, std::string_view accept) {
    // Host and path go in as they are, so neither may hold a line break, which would end its
    // header line early. The empty line at the end closes the head.
    std::string text = "GET ";
    text += path;
    text += " HTTP/1.1\r\nHost: ";
    text += host;
    text += "\r\nAccept: ";
    text += accept;
    text += "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    return bytesOf(text);
}

}  // namespace

Bytes voicesHead(std::string_view host) { return getHead(host, voicesPath, "application/json"); }

Bytes avatarHead(std::string_view host, std::string_view path) {
    return getHead(host, path, "image/png, image/webp");
}

// length has to be the exact byte count of the body the caller appends.
Bytes speakHead(std::string_view host, std::string_view ticket, std::uint64_t length) {
    // The body is appended to the head: there is room for it.
    return ClassicTranscription::bearerHead(speakPath, host, ticket, "application/json", length,
                                            "Accept: audio/wav\r\nAccept-Encoding: identity\r\nConnection: close\r\n",
                                            static_cast<std::size_t>(length));
}

namespace {

// A JSON string of `text`: \t \n \r \" \\ and \u00xx for the other controls;
// everything else, "/" and non-ASCII included, as it is.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        // The macro moves `at` past one character, which is why the loop has no step of its own.
        // Malformed UTF-8 comes out as U+FFFD, so the result is valid UTF-8 for any input.
        U8_NEXT_OR_FFFD(bytes, at, length, c);
        switch (c) {
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
            continue;
        }
        char buffer[4];
        int32_t used = 0;
        UBool failed = false;
        // `used` ends as the number of bytes written, 1 to 4: U+00E9 takes two.
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), used, 4, c, failed);
        if (!failed) out.append(buffer, static_cast<std::size_t>(used));
    }
    out += '"';
    return out;
}

}  // namespace

Bytes speakBody(std::string_view text, std::string_view voice) {
    // The voice is checked before the text, so noVoice wins when both are bad.
    if (!validVoice(voice)) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::noVoice);
    const std::string spoken = spokenText(text);
    std::string body = "{\"text\":" + jsonString(spoken) + ",\"voice\":" + jsonString(voice) + ",\"format\":\"wav\"}";
    // The limit counts bytes of the finished JSON: a quote in the text costs two for its escape, a
    // Cyrillic letter two for its UTF-8.
    if (body.size() > bodyMax) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::tooLong);
    return bytesOf(body);
}

}  // namespace qel::ClassicSpeaking

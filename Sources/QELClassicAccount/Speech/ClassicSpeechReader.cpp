/*
 * Parses an HTTP/1.x answer from pieces of any size. Bytes are collected until the blank line, the
 * head is then checked as a whole, and its headers decide how the body ends: by length, by chunks
 * or by the close of the stream. Bytes that came in with the head go on to the body step, as does
 * later input. Chunked bodies are decoded by a separate object with its own buffer. A reader
 * serves one answer, since headers and body are moved out with it.
 */
#include "QELClassicAccount/Speech/ClassicSpeechReader.h"

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qel {

namespace {

// The true marks the request as already sent, and answerProblem keeps that mark whatever its
// caller passes.
[[noreturn]] void badAnswer() { throw ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::badAnswer, true); }
[[noreturn]] void broken() { throw ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::broken, true); }

bool digit(char c) { return c >= '0' && c <= '9'; }

// Characters allowed in a header name. A space is not among them, so "Name : x" is refused.
bool tokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || digit(static_cast<char>(c))) return true;
    return std::string_view("!#$%&'*+-.^_|~`").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The first CR LF in [from, end) of `data`, as an offset from `data`.
std::optional<std::size_t> lineEnd(const std::uint8_t* data, std::size_t from, std::size_t end) {
    // The search stops one byte short of the end so that data[at + 1] can be read. A CR in the
    // last place is therefore not reported and has to be looked at again once more bytes are
    // there.
    while (from + 1 < end) {
        const void* cr = std::memchr(data + from, '\r', end - 1 - from);
        if (cr == nullptr) return std::nullopt;
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - data);
        if (data[at + 1] == '\n') return at;
        from = at + 1;
    }
    return std::nullopt;
}

// Gives the offset of the first byte of CR LF CR LF, so the last header line comes without its
// line end: "A\r\n\r\n" gives 1.
std::optional<std::size_t> headEnd(const Bytes& buffer, std::size_t from) {
    std::size_t at = from;
    while (auto found = lineEnd(buffer.data(), at, buffer.size())) {
        if (*found + 3 < buffer.size() && buffer[*found + 2] == '\r' && buffer[*found + 3] == '\n') return *found;
        at = *found + 1;
    }
    return std::nullopt;
}

}  // namespace

void ClassicSpeechChunks::drop(std::size_t count) {
    start_ += count;
    // Keep the consumed front from growing without bound.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ >= 65536 && start_ * 2 >= buffer_.size()) {
        // Runs only when at least half the buffer is consumed, so no more bytes are moved than
        // were dropped, which keeps the total copying in proportion to the input.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

std::optional<std::string> ClassicSpeechChunks::takeLine() {
    // Steps back one byte because the last one scanned may be a CR whose LF has only now arrived:
    // after "1a\r" scanned_ is 3 and the search resumes at offset 2.
    const std::size_t from = start_ + (scanned_ == 0 ? 0 : scanned_ - 1);
    const std::optional<std::size_t> end = lineEnd(buffer_.data(), from, buffer_.size());
    if (!end) {
        scanned_ = pending();
        // A line is limited even before its end is seen, so a host that never ends it cannot fill
        // the buffer.
        if (scanned_ > ClassicSpeechLimits::line) badAnswer();
        return std::nullopt;
    }
    const std::size_t length = *end - start_;
    if (length > ClassicSpeechLimits::line) badAnswer();
    std::string line(reinterpret_cast<const char*>(buffer_.data() + start_), length);
    scanned_ = 0;
    drop(length + 2);
    return line;
}

// Moves between three states: size line, chunk data and trailers. The loop runs until the buffer
// lacks the bytes for the next step, so one call may decode several chunks or none.
std::optional<Bytes> ClassicSpeechChunks::feed(ByteView bytes, bool eof) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    for (;;) {
        if (inTrailers_) {
            const std::optional<std::string> line = takeLine();
            if (!line) break;
            // Trailer lines are read and dropped; the empty line ends the body.
            if (line->empty()) return std::move(output_);
            continue;
        }
        if (expectingSize_) {
            const std::optional<std::string> line = takeLine();
            if (!line) break;
            std::string_view size(*line);
            // Cuts off a chunk extension: "1a;x=y" leaves "1a", which is 26 bytes.
            size = trimmed(size.substr(0, size.find(';')));
            if (size.empty() || size.size() > ClassicSpeechLimits::chunkSizeDigits) badAnswer();
            std::uint64_t value = 0;
            for (const char c : size) {
                int nibble = 0;
                if (digit(c)) nibble = c - '0';
                else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
                else badAnswer();
                value = value * 16 + static_cast<std::uint64_t>(nibble);
            }
            if (value == 0) {
                inTrailers_ = true;
                continue;
            }
            // Checks the announced size against the room left before any data is stored: with a
            // limit of 100 and 90 bytes collected, 10 passes and 11 is refused. The min keeps the
            // subtraction from wrapping.
            if (value > limit_ - std::min<std::size_t>(limit_, output_.size())) badAnswer();
            remaining_ = static_cast<std::size_t>(value);
            expectingSize_ = false;
            continue;
        }
        // A chunk is taken only when it and its closing CR LF are fully buffered.
        if (pending() < remaining_ + 2) break;
        const std::uint8_t* data = buffer_.data() + start_;
        if (data[remaining_] != '\r' || data[remaining_ + 1] != '\n') badAnswer();
        output_.insert(output_.end(), data, data + remaining_);
        drop(remaining_ + 2);
        scanned_ = 0;
        expectingSize_ = true;
    }
    if (eof) broken();
    return std::nullopt;
}

std::optional<ClassicSpeechAnswer> ClassicSpeechReader::feed(ByteView bytes, bool eof) {
    if (!inHead_) return take(bytes, eof);
    const std::size_t before = buffer_.size();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // Up to three of the four end bytes may have come with earlier input, so the search starts
    // three bytes back: with 10 bytes held before, at offset 7.
    const std::optional<std::size_t> found = headEnd(buffer_, before < 4 ? 0 : before - 3);
    if (!found) {
        if (buffer_.size() > ClassicSpeechLimits::head || eof) badAnswer();
        return std::nullopt;
    }
    // Needed besides the test above, as a single large read can bring an overlong head together
    // with its end.
    if (*found > ClassicSpeechLimits::head) badAnswer();
    // The body bytes must be copied out before the resize cuts them off; the 4 skips CR LF CR LF.
    Bytes rest(buffer_.begin() + static_cast<std::ptrdiff_t>(*found + 4), buffer_.end());
    buffer_.resize(*found);
    const Bytes head = std::move(buffer_);
    buffer_.clear();
    parseHead(textOf(head));
    // Any other status is answered at once with an empty body, so its framing headers are never
    // judged.
    if (status_ != 200) return answer({});
    chooseFraming();
    return take(rest, eof);
}

void ClassicSpeechReader::parseHead(std::string_view head) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t end = head.find("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(head);
            break;
        }
        lines.push_back(head.substr(0, end));
        head.remove_prefix(end + 2);
    }
    const std::string_view status = lines.front();
    // The length test comes first because the checks below index up to status[11].
    if (status.size() < ClassicSpeechLimits::statusLineMin || status.size() > ClassicSpeechLimits::line) badAnswer();
    if (!status.starts_with("HTTP/1.") || (status[7] != '0' && status[7] != '1') || status[8] != ' ') badAnswer();
    if (!digit(status[9]) || !digit(status[10]) || !digit(status[11])) badAnswer();
    // The code must end the line or be followed by a space: "HTTP/1.1 200" passes, "HTTP/1.1 2000"
    // does not.
    if (status.size() > 12 && status[12] != ' ') badAnswer();
    // Lines were split at CR LF, so this catches a CR or LF standing alone.
    if (status.find_first_of("\r\n") != std::string_view::npos) badAnswer();
    const int code = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');

    std::map<std::string, std::vector<std::string>> headers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() > ClassicSpeechLimits::line) badAnswer();
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) badAnswer();
        const std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), [](char c) { return tokenChar(static_cast<unsigned char>(c)); }))
            badAnswer();
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            badAnswer();
        // Repeated headers are kept side by side under one lowercase name, which lets
        // chooseFraming see and refuse duplicates.
        headers[lowered(name)].emplace_back(value);
    }
    // The members change only after every line has passed.
    inHead_ = false;
    status_ = code;
    headers_ = std::move(headers);
}

void ClassicSpeechReader::chooseFraming() {
    if (const auto coding = headers_.find("content-encoding"); coding != headers_.end()) {
        for (const std::string& value : coding->second) {
            if (lowered(trimmed(value)) != "identity") badAnswer();
        }
    }
    const auto length = headers_.find("content-length");
    if (const auto transfer = headers_.find("transfer-encoding"); transfer != headers_.end()) {
        // The whole value must be "chunked", so a list such as "gzip, chunked" is refused, as is a
        // second header.
        if (transfer->second.size() != 1 || lowered(trimmed(transfer->second.front())) != "chunked") badAnswer();
        // With both headers present the end of the body would be ambiguous.
        if (length != headers_.end()) badAnswer();
        framing_ = Framing::chunked;
        return;
    }
    if (length == headers_.end()) {
        framing_ = Framing::untilClose;
        return;
    }
    if (length->second.size() != 1) badAnswer();
    const std::string& text = length->second.front();
    if (text.empty() || text.size() > maxLengthDigits_) badAnswer();
    std::size_t value = 0;
    for (const char c : text) {
        if (!digit(c)) badAnswer();
        const std::size_t next = static_cast<std::size_t>(c - '0');
        // Tests before multiplying, so the value can neither overflow nor pass the limit: with
        // 65536 and 6553 read so far, a 6 gives exactly 65536 and a 7 is refused.
        if (value > (maxBody_ - next) / 10) badAnswer();
        value = value * 10 + next;
    }
    framing_ = Framing::length;
    length_ = value;
}

std::optional<ClassicSpeechAnswer> ClassicSpeechReader::take(ByteView bytes, bool eof) {
    switch (framing_) {
    case Framing::length: {
        // Bytes past the announced length are ignored. With length 0 the answer is complete at
        // once, even without input.
        const std::size_t wanted = std::min(bytes.size(), length_ - body_.size());
        body_.insert(body_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(wanted));
        // Tested before eof, so a last piece that arrives together with the end still counts.
        if (body_.size() == length_) return answer(std::move(body_));
        if (eof) broken();
        return std::nullopt;
    }
    case Framing::untilClose:
        // body_ never exceeds maxBody_, so the subtraction cannot wrap, while adding the sizes
        // first could.
        if (bytes.size() > maxBody_ - body_.size()) badAnswer();
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        if (eof) return answer(std::move(body_));
        return std::nullopt;
    case Framing::chunked:
        if (std::optional<Bytes> body = chunks_.feed(bytes, eof)) return answer(std::move(*body));
        return std::nullopt;
    }
    return std::nullopt;
}

ClassicSpeechAnswer ClassicSpeechReader::answer(Bytes body) {
    ClassicSpeechAnswer out;
    out.status = status_;
    out.headers = std::move(headers_);
    out.body = std::move(body);
    return out;
}

}  // namespace qel

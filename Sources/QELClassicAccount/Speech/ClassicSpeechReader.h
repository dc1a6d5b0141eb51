#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// One answer of the speech host. Header names are lower case; the values of
// a repeated field keep the order received. The body is empty unless the
// status is 200.
struct ClassicSpeechAnswer {
    int status = 0;
    std::map<std::string, std::vector<std::string>> headers;
    Bytes body;

    friend bool operator==(const ClassicSpeechAnswer&, const ClassicSpeechAnswer&) = default;
};

// Limits of one answer, in bytes.
namespace ClassicSpeechLimits {
inline constexpr std::size_t head = 16384;
inline constexpr std::size_t line = 8192;
inline constexpr std::size_t statusLineMin = 12;
inline constexpr std::size_t chunkSizeDigits = 8;
// What the framing around a body of the most allowed bytes may add.
inline constexpr std::size_t framing = 16448;
}  // namespace ClassicSpeechLimits

// The decoder of a chunked body and its trailer section. Fails with
// ClassicTranscriptProblem badAnswer (sent) on a breach, broken (sent) when
// the stream ends early.
class ClassicSpeechChunks {
public:
    explicit ClassicSpeechChunks(std::size_t limit) : limit_(limit) {}

    // The decoded body once the last chunk and the trailers are in; none
    // while more bytes are needed.
    std::optional<Bytes> feed(ByteView bytes, bool eof);

private:
    // The next CR LF ended line without its end, or none yet.
    std::optional<std::string> takeLine();
    std::size_t pending() const { return buffer_.size() - start_; }
    void drop(std::size_t count);

    // Received bytes from start_ on are not consumed yet.
    Bytes buffer_;
    std::size_t start_ = 0;
    // Bytes after start_ known to hold no line end.
    std::size_t scanned_ = 0;
    Bytes output_;
    std::size_t remaining_ = 0;
    bool expectingSize_ = true;
    bool inTrailers_ = false;
    std::size_t limit_;
};

// Reads one HTTP/1.1 answer from the bytes of a stream, in pieces of any size.
// The head is parsed strictly; a status other than 200 is answered at once
// without its body; a 200 body is taken by Content-Length, chunked coding or
// up to the end of the stream. Fails like ClassicSpeechChunks.
class ClassicSpeechReader {
public:
    enum class Framing { length, chunked, untilClose };

    // maxLengthDigits is at least 1.
    ClassicSpeechReader(std::size_t maxBody, std::size_t maxLengthDigits)
        : maxBody_(maxBody), maxLengthDigits_(maxLengthDigits < 1 ? 1 : maxLengthDigits), chunks_(maxBody) {}

    // `eof` says that the stream ended after `bytes` (possibly none).
    std::optional<ClassicSpeechAnswer> feed(ByteView bytes, bool eof);

private:
    void parseHead(std::string_view head);
    void chooseFraming();
    std::optional<ClassicSpeechAnswer> take(ByteView bytes, bool eof);
    ClassicSpeechAnswer answer(Bytes body);

    Bytes buffer_;
    int status_ = 0;
    bool inHead_ = true;
    std::map<std::string, std::vector<std::string>> headers_;
    Framing framing_ = Framing::untilClose;
    std::size_t length_ = 0;
    Bytes body_;
    std::size_t maxBody_;
    std::size_t maxLengthDigits_;
    ClassicSpeechChunks chunks_;
};

}  // namespace qel

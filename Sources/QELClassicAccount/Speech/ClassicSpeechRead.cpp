/*
 * Feeds transport reads to a ClassicSpeechReader until it hands back a whole answer, checking for
 * cancellation before each read.
 */
#include "QELClassicAccount/Speech/ClassicSpeechRead.h"

#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <asio/error.hpp>

#include <system_error>

namespace qel {

asio::awaitable<ClassicSpeechAnswer> readSpeechAnswer(ChannelTransport& transport, std::size_t limit,
                                                      std::size_t digits) {
    using Reason = ClassicTranscriptProblem::Reason;
    ClassicSpeechReader reader(limit, digits);
    std::size_t total = 0;
    for (;;) {
        if (co_await detail::taskCancelled()) throw std::system_error(asio::error::operation_aborted);
        auto reading = transport.read();
        std::optional<Bytes> bytes = co_await std::move(reading);
        // A missing value and an empty one both count as the end of the stream.
        const bool eof = !bytes || bytes->empty();
        const ByteView got = bytes ? ByteView(*bytes) : ByteView();
        total += got.size();
        // Counts raw bytes, head and chunk framing included, and runs before the reader stores
        // them.
        if (total > limit + ClassicSpeechLimits::framing) throw ClassicTranscriptProblem(Reason::badAnswer, true);
        // Without this test a stream closed before any byte would reach the reader, which reports
        // an unfinished head as badAnswer.
        if (total == 0 && eof) throw ClassicTranscriptProblem(Reason::broken, true);
        if (std::optional<ClassicSpeechAnswer> answer = reader.feed(got, eof)) co_return std::move(*answer);
        if (eof) throw ClassicTranscriptProblem(Reason::broken, true);
    }
}

}  // namespace qel

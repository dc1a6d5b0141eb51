#pragma once

#include "QELChannel/Transport.h"
#include "QELClassicAccount/Speech/ClassicSpeechReader.h"

#include <asio/awaitable.hpp>

#include <cstddef>

namespace qel {

// Reads one answer from `transport` with a body limit and a Content-Length
// digit limit. Stops with badAnswer once more than limit + 16448 bytes came
// in, with broken when the stream ends before the answer is whole (also
// before any byte), and with a cancellation error when the task is cancelled.
// Errors of the transport pass through unchanged; the caller closes it.
asio::awaitable<ClassicSpeechAnswer> readSpeechAnswer(ChannelTransport& transport, std::size_t limit,
                                                      std::size_t digits);

}  // namespace qel

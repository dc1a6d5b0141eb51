#pragma once

#include "QELLetters/SealedLetter.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <exception>
#include <string>

namespace qel {

// The sealed letter did not open with the bundle tried.
class ClassicUnopened : public std::exception {
public:
    const char* what() const noexcept override { return "unopened"; }
};

namespace ClassicDirectLetters {

// The record a letter concerns: the "re" target of an edit or a deletion
// when it is 32 lower-case hex digits, else the letter's own message id.
Bytes concerns(const OpenedLetter& letter);

// "direct|" + sender + "|" followed by the 16 raw bytes of the message id:
// how the store recognises a letter it has already taken.
Bytes seenKey(const std::string& sender, ByteView messageID);

// The stated time, but not later than now + 300000 ms (300000 for a clock
// that reads a negative value).
std::int64_t storedTime(std::uint64_t stated, std::int64_t now);

// The stated time as the letter features keep it: at most the largest
// 64-bit signed value.
std::int64_t featureTime(std::uint64_t stated);

}  // namespace ClassicDirectLetters

}  // namespace qel

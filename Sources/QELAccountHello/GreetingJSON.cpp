/*
 * Reads one JSON object from the unread input with keys matched by bytes, after checking the depth
 * limit and the UTF-8.
 */
#include "QELAccountHello/GreetingJSON.h"

#include "QELAccountHello/Detail/JSONReader.h"
#include "QELWire/UTF8.h"

namespace qel {

GreetingJSON::Object GreetingJSON::objectDocument() {
    if (maxDepth_ < 1 || maxDepth_ > 64 ||
        !isWellFormedUTF8(input_)) {
        throw GreetingError(GreetingError::Code::invalidJSON);
    }
    const std::uint8_t* const end = input_.data() + input_.size();
    detail::JSONReader<JSONTextMatch::bytes> reader(input_.data(), end, maxDepth_);
    try {
        Object members = reader.document();
        input_ = ByteView(reader.cursor, end);
        return members;
    } catch (const GreetingError&) {
        // A refusal moves the input too, so input() shows where the reader stood when it threw.
        input_ = ByteView(reader.cursor, end);
        throw;
    }
}

}  // namespace qel

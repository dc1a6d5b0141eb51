#include "QELAccountHello/StrictJSON.h"

#include "QELAccountHello/Detail/JSONReader.h"
#include "QELWire/UTF8.h"

namespace qel::StrictJSON {

StrictJSONObject object(ByteView data, int maxDepth) {
    if (maxDepth < 1 || maxDepth > 64) {
        throw GreetingError(GreetingError::Code::invalidJSON);
    }
    const std::uint8_t* const begin = data.data();
    const std::uint8_t* const end = begin + data.size();
    if (!isWellFormedUTF8(data)) {
        throw GreetingError(GreetingError::Code::invalidJSON);
    }
    // Keys are decoded straight into text; repeats are refused both by
    // bytes and by canonical equivalence as each object closes.
    return detail::JSONReader<JSONTextMatch::canonical>(begin, end, maxDepth).document();
}

}  // namespace qel::StrictJSON

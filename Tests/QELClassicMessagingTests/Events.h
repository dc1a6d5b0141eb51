#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELChannel/Frames.h"

#include <optional>
#include <string>

namespace qel::test {

// A server event as the channel hands it over: its header line, the line's
// members and the body when there is one.
inline ServerEvent event(const std::string& line, std::optional<Bytes> body = std::nullopt,
                         std::string name = "letter") {
    ServerEvent e;
    e.name = std::move(name);
    e.line = bytesOf(line);
    e.fields = StrictJSON::object(e.line, 32);
    e.body = std::move(body);
    return e;
}

}  // namespace qel::test

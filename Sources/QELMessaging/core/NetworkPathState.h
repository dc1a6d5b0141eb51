#pragma once

#include <string>

namespace qel {

// Network reachability: whether the path is usable and the kind of the
// interface it runs over ("none" when there is none).
struct NetworkPathState {
    bool available = false;
    std::string signature = "none";

    friend bool operator==(const NetworkPathState&, const NetworkPathState&) = default;
};

}  // namespace qel

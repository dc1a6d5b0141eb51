#pragma once

#include <chrono>
#include <cstdint>

namespace qel {

// Wall-clock milliseconds since 1970 for the store's own time stamps.
class StoreClock {
public:
    virtual ~StoreClock() = default;
    virtual std::int64_t nowMS() = 0;
};

class SystemStoreClock : public StoreClock {
public:
    std::int64_t nowMS() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace qel

#pragma once

// The host's time zone set through TZ for a test's length, as a move or the
// user's own setting changes it while the app runs; the former setting
// (TZ or its absence) comes back after.

#include "QELChatUI/ChatList/ClassicChatTime.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qel::test {

class HostZone {
public:
    HostZone() {
        if (const char* was = std::getenv("TZ"); was != nullptr) former_ = was;
    }
    explicit HostZone(const char* zone) : HostZone() { set(zone); }
    ~HostZone() {
        if (former_) {
            ::setenv("TZ", former_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    HostZone(const HostZone&) = delete;
    HostZone& operator=(const HostZone&) = delete;

    void set(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    std::optional<std::string> former_;
};

// The system's reading of the host's zone, counted: how often a list or a
// transcript reads the zone in one pass.
class CountedHostZone final : public ClassicChatTime::HostZoneReader {
public:
    std::string read() const override {
        ++reads;
        return ClassicChatTime::systemHostZone().read();
    }
    mutable int reads = 0;
};

}  // namespace qel::test

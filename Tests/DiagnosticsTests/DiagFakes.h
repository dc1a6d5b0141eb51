#pragma once

#include "DiagnosticJournal.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

namespace qel::testing {

class FakeDiagBundle : public DiagBundle {
public:
    std::optional<std::string> id = "org.qel.ios";
    std::map<std::string, nlohmann::json, std::less<>> values = {{"CFBundleShortVersionString", "0.1.1.0"},
                                                                 {"CFBundleVersion", "7"}};
    std::optional<std::string> identifier() const override { return id; }
    nlohmann::json value(std::string_view key) const override {
        const auto found = values.find(key);
        return found == values.end() ? nlohmann::json() : found->second;
    }
};

class FakeDiagSystem : public DiagSystem {
public:
    double at = 1'798'372'800;  // 2026-12-27T12:00:00Z
    double up = 5000;
    double now() override { return at; }
    double uptime() override { return up; }
    std::string machine() override { return "x86_64"; }
    std::string systemVersion() override { return "Debian 12"; }
};

// Sets the process's time zone for one test.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

}  // namespace qel::testing

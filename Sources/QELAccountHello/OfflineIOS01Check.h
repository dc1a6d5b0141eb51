#pragma once

// A known-answer check of the session start over bytes in memory: the exact
// session line written once, the greeting read up to its line feed and no
// further and decoded, an unsupported version refused, and no write let
// through after that refusal. Nothing reaches a server.

#include "QELAccountHello/AccountSessionStart.h"

#include <exception>
#include <functional>
#include <memory>

namespace qel {

struct OfflineIOS01Check {
    class Failure : public std::exception {
    public:
        enum class Code { hello, greeting, acceptedUnsupportedVersion, operationAfterRejection };
        explicit Failure(Code code) noexcept : code_(code) {}
        Code code() const noexcept { return code_; }
        // The Russian text the tester screen shows.
        const char* what() const noexcept override;

    private:
        Code code_;
    };

    // What the check drives: a session start over a pipe.
    class Session {
    public:
        virtual ~Session() = default;
        virtual AccountGreeting open() = 0;
        virtual void writeAfterGreeting(ByteView data) = 0;
    };
    using Maker = std::function<std::unique_ptr<Session>(SessionBytePipe&)>;

    // Against the real session start. Throws Failure, or passes on the
    // session start's GreetingError where a step meets another one.
    static void run();
    static void run(const Maker& make);
};

}  // namespace qel

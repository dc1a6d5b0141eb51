/*
 * Runs OfflineIOS01Check against its own session start and against a fake one that misbehaves in a
 * chosen way. Each run hands the fake a byte pipe; the fake writes its session line, reads a
 * greeting up to the line feed, and then returns it or throws. Whatever comes out of the check is
 * folded into one string, which a table compares with the expected text.
 */
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/OfflineIOS01Check.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using Check = OfflineIOS01Check;

// A session start with chosen faults; the greeting is judged only by its
// version number.
struct Faults {
    // Sends the same 23 bytes as blocks of 10 and 13, so only the block boundary changes.
    bool splitHello = false;
    // Ends reading at a closing brace once more than 50 bytes are held, which leaves the line feed
    // unread in the pipe.
    bool stopAtBrace = false;
    // Skips the line feed and reads on, until the pipe has no byte to give and open throws
    // truncated.
    bool readPastFeed = false;
    bool mail = true;
    bool acceptVersion3 = false;
    GreetingError::Code refusal = GreetingError::Code::unsupportedGreeting;
    bool readyAfterRefusal = false;
};

class FakeSession : public Check::Session {
public:
    // The pipe is kept by reference and has to outlive the session; the faults are copied.
    FakeSession(SessionBytePipe& pipe, Faults faults) : pipe_(pipe), faults_(faults) {}
    AccountGreeting open() override {
        const std::string hello = "{\"v\":2,\"op\":\"session\"}\n";
        const Bytes line(hello.begin(), hello.end());
        if (faults_.splitHello) {
            pipe_.write(ByteView(line).first(10));
            pipe_.write(ByteView(line).subspan(10));
        } else {
            pipe_.write(line);
        }
        Bytes json;
        for (;;) {
            const std::optional<std::uint8_t> byte = pipe_.readByte();
            if (!byte) throw GreetingError(GreetingError::Code::truncated);
            // The line feed is tested before the byte is stored, so it never becomes part of the
            // greeting's JSON.
            if (*byte == '\n' && !faults_.readPastFeed) break;
            if (*byte != '\n') json.push_back(*byte);
            if (faults_.stopAtBrace && *byte == '}' && json.size() > 50) break;
        }
        const std::string text(json.begin(), json.end());
        if (text.find("\"v\":3") != std::string::npos && !faults_.acceptVersion3) {
            // Set before the throw, because nothing after it runs. With the fault on, a later
            // writeAfterGreeting goes through although the greeting was refused.
            ready_ = faults_.readyAfterRefusal;
            throw GreetingError(faults_.refusal);
        }
        ready_ = true;
        return AccountGreeting{json, faults_.mail, {"typing-1"}};
    }
    void writeAfterGreeting(ByteView data) override {
        if (!ready_) throw GreetingError(GreetingError::Code::invalidState);
        pipe_.write(data);
    }

private:
    SessionBytePipe& pipe_;
    Faults faults_;
    bool ready_ = false;
};

// "passed", the Russian text of a Failure, or the case name of a GreetingError.
std::string outcome(const Faults* faults) {
    // A null pointer selects the check's own session start. The prefix added to a GreetingError
    // keeps it distinct from a Failure, whose text is returned unchanged.
    try {
        if (faults == nullptr) {
            Check::run();
        } else {
            // The faults are captured by value, so every session the factory makes starts from the
            // same settings.
            Check::run([f = *faults](SessionBytePipe& pipe) { return std::make_unique<FakeSession>(pipe, f); });
        }
        return "passed";
    } catch (const Check::Failure& e) {
        return e.what();
    } catch (const GreetingError& e) {
        return std::string("GreetingError.") + e.what();
    }
}

TEST(OfflineIOS01CheckTest, TheRealSessionStartPasses) { EXPECT_EQ(outcome(nullptr), "passed"); }

TEST(OfflineIOS01CheckTest, EachFaultGivesItsFailure) {
    struct Case {
        const char* name;
        Faults faults;
        const char* expected;
    };
    // Each faulty row changes one field from its default, so the expected text belongs to that
    // field alone. A refusal with an unexpected code is not turned into a Failure: it leaves the
    // check as the GreetingError itself.
    const Case cases[] = {
        {"a faithful substitute", {}, "passed"},
        {"LF left in the stream", {.stopAtBrace = true}, "Не совпал ответ локального IOS01."},
        {"reading past the LF", {.readPastFeed = true}, "GreetingError.truncated"},
        {"the session line in two blocks", {.splitHello = true}, "Не совпали 23 байта HELLO."},
        {"mail reported false", {.mail = false}, "Не совпал ответ локального IOS01."},
        {"version 3 accepted", {.acceptVersion3 = true}, "IOS01 принял неподдерживаемую версию."},
        {"version 3 refused as invalid JSON", {.refusal = GreetingError::Code::invalidJSON},
         "GreetingError.invalidJSON"},
        {"ready after a refusal", {.readyAfterRefusal = true}, "IOS01 разрешил запись после отказа."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(&c.faults), c.expected);
    }
}

}  // namespace
}  // namespace qel

#pragma once

// The script errors the screens report while a walk goes through them: a
// binding or a handler that reads a property of an object already gone
// ("TypeError: Cannot read property 'shown' of null") leaves its item
// showing what it held before, and says so only in the log.

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace qel::testing {

// Whether a message Qt logs is a script error of a screen's own file.
inline bool isScriptError(const QString& message) {
    static const char* const kinds[] = {": TypeError: ", ": ReferenceError: "};
    if (!message.contains(QStringLiteral(".qml:"))) return false;
    for (const char* kind : kinds) {
        if (message.contains(QString::fromUtf8(kind))) return true;
    }
    return false;
}

// While it lives, records each script error logged (passing every message
// on to the handler before it); when it goes, the running test fails on
// each one recorded.
class FailOnScriptErrors {
public:
    FailOnScriptErrors() {
        current = this;
        previous_ = qInstallMessageHandler(&FailOnScriptErrors::handle);
    }
    ~FailOnScriptErrors() {
        qInstallMessageHandler(previous_);
        current = nullptr;
        for (const std::string& error : errors_) ADD_FAILURE() << "a screen's script failed: " << error;
    }
    FailOnScriptErrors(const FailOnScriptErrors&) = delete;
    FailOnScriptErrors& operator=(const FailOnScriptErrors&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        FailOnScriptErrors* self = current.load();
        if (self == nullptr) return;
        if (isScriptError(message)) {
            const std::lock_guard lock(self->mutex_);
            self->errors_.push_back(message.toStdString());
        }
        if (self->previous_ != nullptr) self->previous_(type, context, message);
    }

    // Messages come from any thread.
    static inline std::atomic<FailOnScriptErrors*> current = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> errors_;
};

}  // namespace qel::testing

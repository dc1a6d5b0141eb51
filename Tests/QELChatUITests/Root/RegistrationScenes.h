#pragma once

// Registration's steps after its details, as a new user goes through them
// over the walks' shared stand: the twelve words, the check of two of them,
// the check refused (words that differ, then a server that takes no new
// accounts), the account being made, and a registration started on this
// device and finished on a later start of the app.

#include "LegibleStand.h"
#include "QELChatUI/Registration/ClassicRegistrationView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel::testing {

// The registration page's own view (the one its steps are drawn from).
inline ClassicRegistrationView* registrationView(LegibleStand& f) {
    QObject* page = findNamed(*f.window, QStringLiteral("register-page"));
    return page ? page->property("view").value<ClassicRegistrationView*>() : nullptr;
}

// The stand's next request of `op` refused with `code`, or (`code` empty)
// never answered.
inline void standHolds(LegibleStand& f, const std::string& op, const std::string& code) {
    asio::io_context io;
    const ClassicLink link = f.stand.probe(io);
    CanonicalValue::Object fields{{"op", CanonicalValue(op)}, {"count", CanonicalValue(1)}};
    if (!code.empty()) fields.emplace("code", CanonicalValue(code));
    const ProbeAnswer answer = ask(io, link, code.empty() ? "test_stall" : "test_refuse", fields);
    link.channel->close();
    // The closed link's own work ends before its context goes.
    io.restart();
    io.run_for(std::chrono::seconds(2));
    ASSERT_TRUE(answer.reply) << answer.refused;
}

// A registration step judged as it is drawn now, with the texts it is
// there for.
using RegistrationCheck = std::function<void(const std::string& screen, const std::vector<std::string>& expected)>;

// From the sign-in form, through «Создать учётную запись» to the
// registration page still at its details, for a login nobody holds, each
// later step judged by `check`: the words
// ("registration-phrase"); the check ("registration-check"); the check
// with words that differ ("registration-mismatch"); the account refused
// by a server that takes no new ones ("registration-refused"); the account
// being made, the server never answering ("registration-busy"); and,
// after the app starts again, the registration it left on this device
// offered to be finished ("registration-resume"). Ends on the sign-in
// form with no account made.
inline void registrationSteps(LegibleStand& f, const RegistrationCheck& check) {
    const QString login = QStringLiteral("newcomer");
    const QString password = QString::fromUtf8(modelPassword);
    click(*f.window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-login"));
    f.type("register-login", login);
    f.type("register-password", password);
    f.type("register-repeat", password);
    ASSERT_TRUE(f.enabledSoon("register-continue"));
    click(*f.window, QStringLiteral("register-continue"));
    ASSERT_TRUE(f.showing("register-words"));
    ClassicRegistrationView* view = registrationView(f);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->words().size(), 12);
    check("registration-phrase", {"register-phrase-text", "register-words"});

    click(*f.window, QStringLiteral("register-written"));
    ASSERT_TRUE(f.showing("register-check-text"));
    ASSERT_EQ(view->positions().size(), 2);
    check("registration-check", {"register-check-text"});

    const QStringList words = view->words();
    const QList<int> positions = view->positions();
    f.type("register-first", words[positions[1]]);
    f.type("register-second", words[positions[0]]);
    ASSERT_TRUE(f.enabledSoon("register-create"));
    click(*f.window, QStringLiteral("register-create"));
    ASSERT_TRUE(f.showing("register-message"));
    ASSERT_EQ(textOf(*f.window, QStringLiteral("register-message")), ClassicRegistrationView::wordsDiffer);
    check("registration-mismatch", {"register-check-text", "register-message"});

    f.type("register-first", words[positions[0]]);
    f.type("register-second", words[positions[1]]);
    // "Создать учётную запись" pressed until the request reaches the
    // stand: the account may still be ending the one before, and answers
    // with the wait for it until then.
    const auto createSent = [&] {
        const std::size_t before = f.sent->count("register");
        return test::waitUntil([&] {
            if (f.sent->count("register") > before) return true;
            if (!view->busy()) click(*f.window, QStringLiteral("register-create"));
            return false;
        }, longWait);
    };
    ASSERT_NO_FATAL_FAILURE(standHolds(f, "register", "full"));
    ASSERT_TRUE(createSent()) << view->message().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !view->busy(); }, longWait));
    ASSERT_EQ(view->message().toStdString(), "Сервер пока не принимает новые учётные записи.");
    ASSERT_EQ(view->stage(), ClassicRegistrationView::Stage::Check);
    check("registration-refused", {"register-check-text", "register-message"});

    ASSERT_NO_FATAL_FAILURE(standHolds(f, "register", ""));
    ASSERT_TRUE(createSent()) << view->message().toStdString();
    ASSERT_TRUE(view->busy());
    ASSERT_TRUE(f.showing("register-progress"));
    check("registration-busy", {"register-check-text"});

    // The app started again: the page's view as a new start makes it, over
    // the same model and device. The old one lets go of its stalled task
    // as the page does when it goes.
    view->leave();
    ASSERT_FALSE(view->busy());
    QObject* page = findNamed(*f.window, QStringLiteral("register-page"));
    auto* fresh = new ClassicRegistrationView(page);
    fresh->setClient(f.model.get());
    ASSERT_TRUE(page->setProperty("view", QVariant::fromValue(fresh)));
    ASSERT_TRUE(f.showing("register-login"));
    f.type("register-login", login);
    f.type("register-password", password);
    f.type("register-repeat", password);
    // The account lets go of the stalled request in its own time; until
    // then "Продолжить" is answered with the wait for it, and pressed again.
    ASSERT_TRUE(test::waitUntil([&] {
        if (fresh->busy()) return false;
        if (fresh->stage() == ClassicRegistrationView::Stage::Resume) return true;
        click(*f.window, QStringLiteral("register-continue"));
        return false;
    }, longWait)) << fresh->message().toStdString();
    ASSERT_TRUE(f.showing("register-resume-text"));
    ASSERT_TRUE(f.showing("register-finish"));
    check("registration-resume", {"register-resume-text"});

    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));
}

}  // namespace qel::testing

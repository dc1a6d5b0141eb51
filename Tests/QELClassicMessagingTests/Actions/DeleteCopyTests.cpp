#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"
#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qel {
namespace {

struct Text {
    const char* name;
    std::string_view actual;
    const char* expected;
};

void expectTexts(std::initializer_list<Text> texts) {
    for (const Text& t : texts) EXPECT_EQ(t.actual, std::string_view(t.expected)) << t.name;
}

TEST(DeleteCopy, EveryText) {
    namespace C = ClassicDeleteCopy;
    expectTexts({
        {"consentLabel", C::consentLabel, "Разрешить удаление сообщений в этом чате"},
        {"directOnly", C::directOnly, "Удалять сообщения можно только в личных чатах"},
        {"notFriend", C::notFriend, "Удалять можно только в переписке с контактом"},
        {"oldPeer", C::oldPeer, "Собеседник на старой версии QEL"},
        {"gone", C::gone, "Сообщение удалено"},
        {"note", C::note, "Служебную заметку удалить нельзя"},
        {"unsent", C::unsent, "Сообщение ещё не отправлено — отмените его, удалять нечего"},
        {"off", C::off,
         "Удаление в этом чате выключено: нужно согласие обоих — «⋮» → «Разрешить удаление сообщений в этом чате»"},
        {"theirsOff", C::theirsOff, "Собеседник ещё не разрешил удаление сообщений в этом чате"},
        {"notMine", C::notMine, "Удалить у всех можно только своё сообщение"},
        {"serverOffline", C::serverOffline, "Нет связи с сервером — повторите, когда появится"},
        {"noLink", C::noLink, "Нет связи с сервером учётных записей"},
        {"owed", C::owed, "Удаление выключено у вас; собеседник узнает об этом при следующей связи"},
        {"consentFailed", C::consentFailed, "Не удалось сохранить согласие на удаление сообщений"},
        {"failed", C::failed, "Не удалось удалить сообщение"},
        {"keyChanged", C::keyChanged, "Ключи собеседника изменились. Сверьте отпечаток перед отправкой."},
        {"ask", C::ask, "Удалить только у себя или у всех?"},
        {"onlyMine", C::onlyMine, "Только у себя"},
        {"everyone", C::everyone, "У всех"},
        {"accept", C::accept, "Согласиться"},
        {"decline", C::decline, "Отказаться"},
    });
    // The name is taken as given, whatever it is.
    EXPECT_EQ(C::offer("@a"), "@a предлагает разрешить удаление сообщений в этом чате");
    EXPECT_EQ(C::allowed("Боб"), "Боб разрешил(а) удаление сообщений в этом чате");
    EXPECT_EQ(C::withdrawn(""), " отключил(а) удаление сообщений в этом чате");
    EXPECT_EQ(C::deletedBy("@a"), "@a удалил(а) сообщение");
}

TEST(DeleteCopy, RefusalCarriesItsText) {
    const ClassicDeleteRefusal refusal(ClassicDeleteCopy::gone);
    EXPECT_EQ(refusal.message(), "Сообщение удалено");
    EXPECT_STREQ(refusal.what(), "Сообщение удалено");
    EXPECT_EQ(refusal, ClassicDeleteRefusal(std::string("Сообщение удалено")));
    EXPECT_FALSE(refusal == ClassicDeleteRefusal(ClassicDeleteCopy::note));
}

TEST(EditCopy, EveryText) {
    namespace C = ClassicEditCopy;
    expectTexts({
        {"notMine", C::notMine, "Изменить можно только своё сообщение"},
        {"serverOffline", C::serverOffline, "Нет связи с сервером — повторите, когда появится"},
        {"oldPeer", C::oldPeer, "Собеседник на старой версии QEL"},
        {"notFriend", C::notFriend, "Править можно только в переписке с контактом"},
        {"textOnly", C::textOnly, "Изменить можно только текстовое сообщение"},
        {"notSent", C::notSent, "Сообщение ещё не отправлено — отмените его и напишите заново"},
        {"late", C::late, "Сообщение уже нельзя изменить: прошло больше 5 минут"},
        {"empty", C::empty, "Введите текст сообщения"},
        {"tooLong", C::tooLong, "Сообщение длиннее 4000 знаков"},
        {"failed", C::failed, "Не удалось изменить сообщение"},
    });
    const ClassicEditRefusal refusal(C::late);
    EXPECT_STREQ(refusal.what(), "Сообщение уже нельзя изменить: прошло больше 5 минут");
    EXPECT_EQ(refusal, ClassicEditRefusal(std::string(C::late)));
}

TEST(RetainedNotice, LabelsAndNotice) {
    namespace R = ClassicRetainedCopy;
    EXPECT_EQ(R::rejected, "Отброшено письмо, не прошедшее проверку подлинности");
    EXPECT_EQ(R::unknown, "неизвестное");
    struct Label {
        const char* kind;
        const char* label;
    };
    const Label direct[] = {
        {"timer", "таймер"},   {"status", "статус"},          {"meme", "мем"},
        {"image", "картинка"}, {"secret", "секретный чат"}, {"mesh", "ключ сети Bluetooth"},
        // Words compare exactly, case and all; no word is none.
        {"Image", "неизвестное"}, {"images", "неизвестное"}, {"", "неизвестное"}, {"react", "неизвестное"},
    };
    for (const Label& l : direct) EXPECT_EQ(R::direct(l.kind), l.label) << l.kind;
    EXPECT_EQ(R::notice(R::direct("image")), "Пришло: картинка — эта версия пока не показывает.");
    EXPECT_EQ(R::notice(R::event("anon")), "Пришло: анонимное письмо — эта версия пока не показывает.");
    EXPECT_EQ(R::event("group"), "сообщение группы");
    EXPECT_EQ(R::event("Group"), "неизвестное");
    // The group flag wins over the word.
    EXPECT_EQ(R::system(std::string("released"), true), "событие группы");
    EXPECT_EQ(R::system(std::string("guessing"), true), "событие группы");
    EXPECT_EQ(R::system(std::string("cancelled"), false), "отложенное письмо");
    EXPECT_EQ(R::system(std::string("guessing"), false), "предупреждение о подборе пароля");
    EXPECT_EQ(R::system(std::string("Released"), false), "неизвестное");
    EXPECT_EQ(R::system(std::nullopt, false), "неизвестное");
}

}  // namespace
}  // namespace qel

/*
 * Pins the exact Russian wording that ChatsCopy gives for connection phases and device-off
 * reasons, and its conversion of millisecond timestamps to time points. The tests share no state
 * and compare whole strings, so a change of wording has to be made here too.
 */
#include "QELChatUI/Chats/ChatsCopy.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using P = MessagingPhase;
using H = HaltReason;

TEST(ChatsCopyTest, ConnectionTexts) {
    struct Case {
        P phase;
        std::string text;
    };
    // The 30 passed to waiting does not appear in its text, and an empty server name still leaves
    // the prefix with its trailing space.
    const Case cases[] = {
        {P::offline(OfflineReason::waiting(30)), "Ожидание повторного подключения"},
        {P::offline(OfflineReason::noNetwork()), "Нет сети"},
        {P::offline(OfflineReason::listsUnavailable()), "Список серверов временно недоступен"},
        {P::online("s1"), "Подключено к s1"},
        {P::online(""), "Подключено к "},
        {P::noAccount(), "Не подключено"},
        {P::locked(), "QEL заблокирован"},
        {P::connecting(), "Подключение\xE2\x80\xA6"},
        {P::halted(H::unverifiedDeviceOff(DeviceOffReason::displaced)), "Сервер сообщил об отключении устройства"},
        {P::halted(H::of(H::Kind::denied)), "Сервер отклонил вход"},
        {P::halted(H::of(H::Kind::update)), "Требуется обновление QEL"},
        {P::halted(H::of(H::Kind::forbidden)), "Сервер запретил подключение"},
        {P::halted(H::of(H::Kind::phraseOnly)), "Для входа нужна фраза восстановления"},
        {P::halted(H::of(H::Kind::listsDamaged)), "История списков серверов повреждена"},
        {P::halted(H::of(H::Kind::loginNotBuilt)), "Вход на сервер пока недоступен"},
        {P::halted(H::of(H::Kind::deviceKeyMissing)), "На устройстве нет ключа для входа"},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which row failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ChatsCopy::connection(c.phase), c.text);
    }
}

TEST(ChatsCopyTest, DeviceOffTexts) {
    EXPECT_EQ(ChatsCopy::deviceOff(DeviceOffReason::revoked),
              "Сервер сообщил, что у устройства отозван доступ к учётной записи. Подтверждение отзыва пока не "
              "получено.");
    EXPECT_EQ(ChatsCopy::deviceOff(DeviceOffReason::displaced),
              "Сервер сообщил, что сеанс перешёл на другое устройство. Подтверждение смены устройства пока не "
              "получено.");
    // Unlike the two reasons above, which say that confirmation is still pending, this text says
    // that the cause is unknown.
    EXPECT_EQ(ChatsCopy::deviceOff(DeviceOffReason::denied),
              "Сервер отклонил вход с ключом этого устройства. Причина отказа неизвестна.");
}

TEST(ChatsCopyTest, DatesKeepFractionsAndGoBefore1970) {
    // The count is in fractional seconds: 1500 ms gives 1.5, where whole seconds would give 1.
    EXPECT_DOUBLE_EQ(ChatsCopy::date(1500).time_since_epoch().count(), 1.5);
    EXPECT_DOUBLE_EQ(ChatsCopy::date(-250).time_since_epoch().count(), -0.25);
    EXPECT_DOUBLE_EQ(ChatsCopy::date(0).time_since_epoch().count(), 0.0);
    // A present-day value needs more than 32 bits, and a double still holds its 123 ms.
    EXPECT_DOUBLE_EQ(ChatsCopy::date(1700000000123).time_since_epoch().count(), 1700000000.123);
}

}  // namespace
}  // namespace qel

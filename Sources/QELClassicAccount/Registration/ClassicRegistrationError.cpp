/*
 * Maps each registration code to a fixed identifier and to the Russian text for the user.
 */
#include "QELClassicAccount/Registration/ClassicRegistrationError.h"

namespace qel {

std::string_view ClassicRegistrationError::rawValue(Code code) noexcept {
    // The switch has no default, which lets a compiler warn about a new code that is not handled.
    // The return below it serves values outside the enum.
    switch (code) {
    case Code::password: return "password";
    case Code::pending: return "pending";
    case Code::savedAccount: return "savedAccount";
    case Code::taken: return "taken";
    case Code::claim: return "claim";
    case Code::full: return "full";
    case Code::identity: return "identity";
    }
    return "identity";
}

std::string ClassicRegistrationError::message() const {
    switch (code_) {
    // The 10 here repeats the minimum that registrationLogin enforces with scalarCount, so the two
    // must change together. The comparison with the login is made there too.
    case Code::password: return "Пароль должен содержать хотя бы 10 знаков и отличаться от логина.";
    case Code::pending: return "На устройстве сохранена начатая регистрация. Введите её пароль.";
    case Code::savedAccount: return "Чтобы создать другую учётную запись, сначала выйдите из сохранённой в настройках QEL.";
    case Code::taken: return "Этот логин занят или недоступен. Выберите другой.";
    case Code::claim: return "Для этого логина нужен действующий код владельца.";
    case Code::full: return "Сервер пока не принимает новые учётные записи.";
    case Code::identity: return "На сервере уже есть другой сейф. Чтобы открыть его, вернитесь ко входу.";
    }
    return "Не удалось завершить операцию.";
}

}  // namespace qel

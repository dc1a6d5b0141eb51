/*
 * Builds the sentences that begin with a person's name by joining that name and a fixed ending,
 * and gives the refusal its what() text.
 */
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

namespace qel {

// The pointer leads into message_, so it must not be used after this exception object is gone.
const char* ClassicDeleteRefusal::what() const noexcept { return message_.c_str(); }

namespace ClassicDeleteCopy {

namespace {

std::string named(std::string_view name, std::string_view text) {
    std::string out(name);
    out += text;
    return out;
}

}  // namespace

std::string offer(std::string_view name) { return named(name, " предлагает разрешить удаление сообщений в этом чате"); }
std::string allowed(std::string_view name) { return named(name, " разрешил(а) удаление сообщений в этом чате"); }
std::string withdrawn(std::string_view name) { return named(name, " отключил(а) удаление сообщений в этом чате"); }
std::string deletedBy(std::string_view name) { return named(name, " удалил(а) сообщение"); }

}  // namespace ClassicDeleteCopy

}  // namespace qel

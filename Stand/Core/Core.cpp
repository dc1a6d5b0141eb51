/*
 * Answers "ping" with a bare ok reply under the request's own id, signed in or not.
 */
#include "Core.h"

namespace qel::stand {

void Core::attach(Dispatch& table, Tables) {
    table.add(*this, {
                         {"ping", &Core::ping},
                     });
    table.allowBeforeSignIn("ping");
}

Answer Core::ping(const Call& call) { return Answer::of(replyFrame(call.id)); }

}  // namespace qel::stand

/*
 * Asks the server over the channel for a ticket and hands it out only once its form has been
 * checked. Both coroutines pass their reply through one shared check and turn its empty result
 * into their own problem type.
 */
#include "QELClassicAccount/ClassicTickets.h"

namespace qel {

namespace {

// The ticket in a reply without a body, when `valid` accepts it.
template <class Valid>
std::optional<std::string> replyTicket(const Reply& reply, Valid valid) {
    if (reply.body) return std::nullopt;
    const StrictJSONValue* value = reply.fields.find("ticket");
    // The tests run left to right, so a missing member or one that is not a string ends here
    // before it could be dereferenced.
    if (value == nullptr || value->stringValue() == nullptr || !valid(*value->stringValue())) return std::nullopt;
    return *value->stringValue();
}

}  // namespace


namespace ClassicTranscription {

asio::awaitable<std::string> ticket(std::shared_ptr<ServersChannel> channel) {
    ChannelRequest request("transcribe_ticket", {}, 15.0);
    auto sending = channel->request(std::move(request), std::nullopt, 0, ChannelPriority::service);
    const Reply reply = co_await std::move(sending);
    // Name lookup finds the validTicket of this namespace first, so each kind of ticket gets its
    // own form check.
    std::optional<std::string> found = replyTicket(reply, validTicket);
    if (!found) throw ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::badTicket);
    co_return std::move(*found);
}

}  // namespace ClassicTranscription

namespace ClassicSpeaking {

asio::awaitable<std::string> ticket(std::shared_ptr<ServersChannel> channel) {
    ChannelRequest request("speak_ticket", {}, 15.0);
    auto sending = channel->request(std::move(request), std::nullopt, 0, ChannelPriority::service);
    const Reply reply = co_await std::move(sending);
    std::optional<std::string> found = replyTicket(reply, validTicket);
    if (!found) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::badTicket);
    co_return std::move(*found);
}

}  // namespace ClassicSpeaking

}  // namespace qel

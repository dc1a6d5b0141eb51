/*
 * Cuts a client's byte stream into requests and builds the frames that go back. feed appends bytes
 * to input_ and next takes frames out by moving start_ forward; a frame with a body waits in
 * pending_ until want_ bytes are there. One feed may complete several requests, so next is called
 * until it gives nothing. A framing error goes through fail, after which both do nothing.
 */
#include "Frames.h"

#include <algorithm>

namespace qel::stand {

using nlohmann::json;

void RequestReader::feed(std::string_view bytes) {
    if (broken_ || bytes.empty()) return;
    if (start_ == input_.size()) {
        input_.clear();
        start_ = 0;
    } else if (start_ > 0 && start_ >= input_.size() / 2) {
        // The consumed front is cut away once it is at least half of the buffer, so many small
        // requests do not each shift the rest.
        input_.erase(0, start_);
        start_ = 0;
    }
    input_.append(bytes);
}

std::size_t RequestReader::held() const {
    return input_.capacity() + (pending_ && pending_->body ? pending_->body->capacity() : 0);
}

std::optional<RequestFrame> RequestReader::fail() {
    broken_ = true;
    pending_.reset();
    input_.clear();
    input_.shrink_to_fit();
    start_ = 0;
    return std::nullopt;
}

std::optional<RequestFrame> RequestReader::next() {
    if (broken_) return std::nullopt;
    if (!pending_) {
        const std::string_view rest = std::string_view(input_).substr(start_);
        // The window has one byte more than the longest line: a line of 4096 bytes has its line
        // feed at index 4096 and still passes.
        const auto end = rest.substr(0, kMaxLine + 1).find('\n');
        if (end == std::string_view::npos) {
            if (rest.size() > kMaxLine) return fail();
            return std::nullopt;
        }
        // With exceptions off, bad JSON gives a discarded value, which the object test below turns
        // into a broken stream.
        json header = json::parse(rest.substr(0, end), nullptr, false);
        start_ += end + 1;
        if (!header.is_object()) return fail();
        const auto id = header.find("i");
        const auto op = header.find("t");
        if (id == header.end() || !id->is_number_unsigned() || op == header.end() || !op->is_string()) return fail();
        RequestFrame frame;
        frame.id = id->get<std::uint64_t>();
        frame.op = op->get<std::string>();
        const auto blob = header.find("blob");
        if (blob != header.end()) {
            if (!blob->is_number_unsigned() || blob->get<std::uint64_t>() > maxBody_) return fail();
            want_ = static_cast<std::size_t>(blob->get<std::uint64_t>());
            frame.body.emplace();
        }
        // The move comes last because id, op and blob are iterators into header.
        frame.header = std::move(header);
        if (!frame.body) return frame;
        pending_ = std::move(frame);
    }
    std::string& body = *pending_->body;
    // The bytes taken stop at the body's end, so the next request stays in input_. With "blob": 0
    // nothing is taken and the frame is returned at once.
    const std::size_t take = std::min(want_ - body.size(), input_.size() - start_);
    body.append(input_, start_, take);
    start_ += take;
    if (body.size() < want_) return std::nullopt;
    auto whole = std::move(pending_);
    // Moving from an optional leaves it engaged; without the reset, midFrame would stay true and
    // the next call would go on with an emptied frame.
    pending_.reset();
    return whole;
}

std::string replyFrame(std::uint64_t id, json fields) {
    // Set after the caller's fields, so these two win over members of the same name.
    fields["i"] = id;
    fields["ok"] = true;
    return fields.dump() + "\n";
}

std::string refusalFrame(std::uint64_t id, std::string_view code) {
    json j = json::object();
    j["code"] = code;
    j["i"] = id;
    j["ok"] = false;
    return j.dump() + "\n";
}

std::string bodyReplyFrame(std::uint64_t id, std::string_view body, json fields) {
    fields["blob"] = body.size();
    std::string frame = replyFrame(id, std::move(fields));
    frame.append(body);
    return frame;
}

std::string eventFrame(std::string_view name, json fields, std::optional<std::string_view> body) {
    fields["e"] = name;
    if (body) fields["blob"] = body->size();
    std::string frame = fields.dump() + "\n";
    if (body) frame.append(*body);
    return frame;
}

}  // namespace qel::stand

#pragma once

// The framed channel as the stand sees it: requests cut from a client's
// bytes, and the reply and event frames it writes back.
//
// A frame is one JSON header line and, when the header has "blob": N, N
// bytes of body right after the line feed. A request header has "i" (an
// unsigned number) and "t" (the operation's name); a reply has "i" and "ok";
// an event has "e" (its name).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::stand {

// The longest header line, without its line feed; the session line too.
inline constexpr std::size_t kMaxLine = 4096;

struct RequestFrame {
    std::uint64_t id = 0;
    std::string op;
    nlohmann::json header;
    std::optional<std::string> body;
};

// Cuts requests from a client's bytes. It holds only what has arrived: a
// body grows with its bytes and nothing is set aside for what a header
// promises, so a promise never sent costs nothing.
class RequestReader {
public:
    explicit RequestReader(std::size_t maxBody) : maxBody_(maxBody) {}

    // Takes the next bytes from the client.
    void feed(std::string_view bytes);
    // The next whole request, or nothing when more bytes are needed or the
    // framing broke (a line longer than kMaxLine, a header that is not a
    // request, a body longer than the bound). Once broken it stays broken.
    std::optional<RequestFrame> next();
    bool broken() const { return broken_; }
    // Whether some bytes of a frame that is not yet whole are held.
    bool midFrame() const { return pending_.has_value() || start_ < input_.size(); }
    // The memory it holds: the input buffer and the body so far.
    std::size_t held() const;

private:
    std::optional<RequestFrame> fail();
    std::size_t maxBody_;
    std::string input_;
    std::size_t start_ = 0;  // input_ before start_ is consumed
    std::optional<RequestFrame> pending_;  // a header whose body is still arriving
    std::size_t want_ = 0;
    bool broken_ = false;
};

// {"i":id,"ok":true} with the given members added.
std::string replyFrame(std::uint64_t id, nlohmann::json fields = nlohmann::json::object());
// {"code":code,"i":id,"ok":false}
std::string refusalFrame(std::uint64_t id, std::string_view code);
// A reply carrying `body`: {"blob":n,"i":id,"ok":true} and the n bytes.
std::string bodyReplyFrame(std::uint64_t id, std::string_view body, nlohmann::json fields = nlohmann::json::object());
// {"e":name} with the given members, and the body when there is one.
std::string eventFrame(std::string_view name, nlohmann::json fields = nlohmann::json::object(),
                       std::optional<std::string_view> body = std::nullopt);

}  // namespace qel::stand

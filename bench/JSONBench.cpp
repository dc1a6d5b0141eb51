// Strict and canonical JSON reading against nlohmann::json::parse of the
// same bytes (a 300-byte channel request line and a 4,000-byte greeting),
// and canonical writing of the request against nlohmann's dump.
#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Canonical.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace {

// A canonical channel history request, as the client writes it.
constexpr std::string_view requestLine =
    "{\"channel\":\"novosti-kvartala\",\"cursor\":\"AAAAAGXq1c8AAAAAAAAAFw\",\"device\":\"8f3c2a9e51d"
    "04b7a\",\"i\":1842,\"limit\":50,\"sig\":\"pUOZfYTxJ5g1DAm97yzbFxv0HtPkpfgIry/rDFYmMAm/e1fNo/tkAc"
    "gXDt6Ecbtv53kTloLE6i/N5OMKpb47OW5GrpfSCratfS3Ip18W3fJClCTw4LJx1\",\"since\":1766300000000,\"t\":"
    "\"channel_history\",\"want_posts\":true}";

// A server greeting with its features, limits, routes, a notice and a
// signature block.
constexpr std::string_view greetingLine =
    "{\"v\":2,\"status\":\"ok\",\"mail\":true,\"features\":[\"servers-1\",\"users-1\",\"devices-1\","
    "\"mail-2\",\"channels-1\",\"groups-2\",\"blobs-1\",\"calls-1\",\"cloud-1\",\"speech-1\",\"canvas"
    "-1\",\"receipts-1\",\"reactions-1\",\"edits-1\",\"deletes-1\",\"tickets-1\"],\"limits\":{\"blob"
    "\":4194304,\"line\":4096,\"events\":256,\"event_bytes\":4194304,\"request_timeout\":15,\"ping\":"
    "60,\"chunk\":262144,\"attachments\":104857600,\"group_members\":200,\"channel_page\":100,\"cloud"
    "_quota\":1073741824,\"retry_after\":30},\"server\":{\"name\":\"mx-eu-2\",\"build\":\"2026.12.18-"
    "r3\",\"time\":1766343600123,\"region\":\"eu-central\",\"load\":0.42,\"drain\":false},\"routes\":"
    "[{\"host\":\"mx-0.eu-central.qel.example\",\"port\":7443,\"pin\":\"ngdTF627lq9UPUI1ZU3HRg2L5invz"
    "AF38+3oR+fHlVX9\",\"weight\":1,\"backup\":false,\"rtt_ms\":null},{\"host\":\"mx-1.eu-north.qel.e"
    "xample\",\"port\":7443,\"pin\":\"fyj+KICYkyj+3oWWl30HqEC3CfevAVXs3ncouIizAQev\",\"weight\":2,\"b"
    "ackup\":false,\"rtt_ms\":null},{\"host\":\"mx-2.eu-west.qel.example\",\"port\":7443,\"pin\":\"Mn"
    "gU5pqnDTuMH08fEjwQSKziwQZT29MijhyWGYgBKlVg\",\"weight\":3,\"backup\":false,\"rtt_ms\":null},{\"h"
    "ost\":\"mx-3.ru-msk.qel.example\",\"port\":7443,\"pin\":\"hV3kXHYNAad2PdSNLhD3wisXY1wFLXyZy4Eak3"
    "Zm0wVJ\",\"weight\":4,\"backup\":false,\"rtt_ms\":null},{\"host\":\"mx-4.ru-spb.qel.example\",\""
    "port\":7443,\"pin\":\"vO3bj0FJ00j07ZJhctfByubkyjn4RiEduxBHyK78o7H5\",\"weight\":5,\"backup\":tru"
    "e,\"rtt_ms\":null},{\"host\":\"mx-5.kz-ala.qel.example\",\"port\":7443,\"pin\":\"gH2JqBqUuN6HLjo"
    "R4KCwSp7Yh4o3upWBNK5nT4Q7EkRX\",\"weight\":6,\"backup\":true,\"rtt_ms\":null},{\"host\":\"mx-6.a"
    "m-evn.qel.example\",\"port\":7443,\"pin\":\"ud+g7E6t7J3HpCjLg0SpKc7WucMcSQ2DMJDS8O3HycyG\",\"wei"
    "ght\":7,\"backup\":true,\"rtt_ms\":null},{\"host\":\"mx-7.rs-beg.qel.example\",\"port\":7443,\"p"
    "in\":\"PieW8R8t0HBgLps54hPRFyVLfUkNQMrW/8bqnruEqeYM\",\"weight\":8,\"backup\":true,\"rtt_ms\":nu"
    "ll},{\"host\":\"mx-8.tr-ist.qel.example\",\"port\":7443,\"pin\":\"D17u4RGIYJ4ta/tl/dWKofvmiJjmgS"
    "RkK1oYvvQerhkB\",\"weight\":9,\"backup\":true,\"rtt_ms\":null},{\"host\":\"mx-9.ae-dxb.qel.examp"
    "le\",\"port\":7443,\"pin\":\"Z8dpJ4hXwQKqvYafNqyCeNP7F4IN18CN4TMkGFIpFSVx\",\"weight\":10,\"back"
    "up\":true,\"rtt_ms\":null}],\"notice\":{\"ru\":\"Плановые работы на сервер"
    "е в ночь на субботу.\\nСообщения будут доставлены пос"
    "ле перезапуска.\",\"level\":\"info\",\"until\":null},\"nonce\":\"eDd7UldXtJRCf4kBT5"
    "fXmSjzk40U61HiD7XeyYNOswTB\",\"sig\":{\"ecdsa\":\"MY+fgSueiew72UjACvx1F0mlonWzpwlDYojaYvTLNvu/NG"
    "Nt7x4gK0RRDaKZpFD/w67CM/QDillQsDodaZd3R5X3ZsCgLBMk\",\"mldsa\":\"kZl17EABKV0GjW294Qsi4ZlZckBJs+Y"
    "C4tsID4PfX1RBsj+zAWS4kHx6x0vRu1t043EkSPVnilt1ZAedoy2bT+9V3oj/olJnEj25bJm3/fvMEmQ7wXT5ivx7FZR3Hr5"
    "2AWSG13SR2ssyk8rRSXqE+/Mmo2vkC1nQMcTBC/seV1C/eFRv7Qbx+P4dhHMCymRUI9vjGKXnGciG0xHgEDqV7fQjyZKgX95"
    "VbrzYnQhdnWjB00m8g5rBn82+ZCUdc55ZY5F20sfAiL7grWnYPG5ca9LnzHTAcQsfwVt5pTjSnw5/LkjCgW8R6NDstbetn6a"
    "VujxcibL7anbmoE0gEKWqEUnoRTtvmNWzJfUjR39STgIPukOk9dibeaftUoipeGo4xOwbDDXh0E1vNlsGsBMDRFasBM0BTyt"
    "YvtSla/GyhWgmjRS0EBeblTM2r7Bi0MDzwdcT9ABLzrxZ0WnYP2t3dUXUenQ3ePvf8XfciA1fjkGvLG1BLOccYR+CJqctLUt"
    "1bmy0t9RDx5QWoOmrHJgIZ1+x33yShCq8azTgsJNM4+xsPT7vushoBiAdE+Dh36NBRaDL+20arNT0oCg9v6Xx07PIlmx0hGe"
    "ICV0kAjBM1EuayKZhXzUU9GRFsoyehygIOpjRr7vSU6DaQJXiUJe7caX/JMkJ/5KQZOMnnEAzZrWrgEvJYgk1+4gL7pc9Gpl"
    "nBl+FrtxJNgQGuTbX+axSUk892GHqzdt2KAdahGmnRWBfIOkYjHRKlZA1/1vD7a6VqcvJTHzHVN05ZBjfwm+2VLdcMyQe2wh"
    "mbEF1yUfdNpPfVEp7FT51PsO/KlzcQejcsfajm0QKQa3Gasb/+93kiKm7S5cru1QJ7xKFv+PeX/mmY3FND99HF35iT8sWXPB"
    "sQdyhBQwH0VUTlnraB2ydRQtxpcYF2d5v7YxbheudB/mw+4kiPzVla7LZTetcNpoEBCR8aaPQM48nRogJXzef4QlG9Cpqssi"
    "v459eEm9N9RA88Cq5G4hAclVb/soDEN016wvnk/IGzZkF4dQcEwcKdUBQCUWyowANsLkhWGcKypTCM3mLr8OB5lm3UJ7zL6q"
    "tj6cgsX7vIZdCoQ2jmePlzc0aR5cMKLM5P3KmyI9vlfuLMZ783sVLe65PKEn88T/2r+tUzNTbyHzjNw+426eja6o+9nimReg"
    "y5euVA4ygb4pRUkhKY/aR2bl75xv7pRkWe9IThgFFtkE8OEmXEEa4Qx+44mvSHrZN0xL0VRvu6jM1pF84JLZ8VJEHqloWvQ+"
    "+KqZLwa78ff7SJvLBQWW32X7yVxjvYMUyvRwkA7G78ZMyaATn2rLQNo4oHtW5Xk41do1+E9RfNwl0J3GjzSBEtVTaheTWU9Z"
    "E2iPAwbFTIZUso+4mqjC1dhwkVr/rhqiZhvlz5paBG/zZjgBrhH6RYzP45+fO7Yrfr98hcGZ12KrdqtybDniR5sbgVXLq75E"
    "iMHHQAtsu5HdvfZMpg2xwKnAQVx4qga8iCKcHJJrFwLbrowo/b2u3XTjhnfm2OdYpicYLKRx+PydWe4JAXoKr7yXL4kqtjEM"
    "UyI6cBL69OQrt2mGTnp5tJ9bPLCZ5rfwZyGh3F96ISpuYCLK3kZm\"}}";

// Hands the line over as a pointer and a byte count. The count is in bytes, not letters: in UTF-8
// each Cyrillic letter of the greeting's notice takes two, so one more such letter makes the line
// two bytes longer. The constants have static storage, so the pointer stays valid in every loop.
qel::ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Guards the sizes that the benchmark names promise. An edit that makes the request 301 bytes long
// still compiles, but here the run is marked as failed and false is returned. The caller then has
// to leave before its loop, so that no figure appears under the old name.
bool checkLine(benchmark::State& state, std::string_view line, std::size_t size) {
    if (line.size() != size) {
        state.SkipWithError("line has the wrong size");
        return false;
    }
    return true;
}

// Call this after the loop, when iterations() holds the full number of passes. The library turns
// the total into throughput: 1,000 passes over the 300-byte request count as 300,000 bytes. Both
// factors are made signed 64-bit before they are multiplied.
void finish(benchmark::State& state, std::string_view line) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(line.size()));
}

// The value is built and destroyed inside the loop, so a pass pays for reading the text and for
// freeing what was read. nlohmannParse has the same shape, which keeps the two sides comparable.
void canonicalParseRequestQel(benchmark::State& state) {
    if (!checkLine(state, requestLine, 300)) return;
    for (auto _ : state) {
        qel::CanonicalValue value = qel::Canonical::parse(bytesOf(requestLine));
        benchmark::DoNotOptimize(value);
    }
    finish(state, requestLine);
}

void canonicalEncodeRequestQel(benchmark::State& state) {
    if (!checkLine(state, requestLine, 300)) return;
    // Parsed once before the loop so that only the encoding is timed; every pass encodes this same
    // unchanged value.
    const qel::CanonicalValue value = qel::Canonical::parse(bytesOf(requestLine));
    for (auto _ : state) {
        qel::Bytes text = qel::Canonical::encode(value);
        benchmark::DoNotOptimize(text);
    }
    finish(state, requestLine);
}

// nlohmann keeps keys sorted and dumps without whitespace: the same text.
void requestDumpRaw(benchmark::State& state) {
    if (!checkLine(state, requestLine, 300)) return;
    // Parsed outside the loop as well, so this side times dump() alone. Each pass allocates and
    // frees its own string.
    const nlohmann::json value = nlohmann::json::parse(requestLine.begin(), requestLine.end());
    for (auto _ : state) {
        std::string text = value.dump();
        benchmark::DoNotOptimize(text);
    }
    finish(state, requestLine);
}

// The request is one flat object with no array or object inside, so its nesting is a single level.
// It is read with frameDepth, the greeting below with greetingDepth.
void strictObjectRequestQel(benchmark::State& state) {
    if (!checkLine(state, requestLine, 300)) return;
    for (auto _ : state) {
        qel::StrictJSONObject members = qel::StrictJSON::object(bytesOf(requestLine), qel::StrictJSON::frameDepth);
        benchmark::DoNotOptimize(members);
    }
    finish(state, requestLine);
}

// The greeting nests three levels at its deepest: the outer object, the routes array and each
// route's object. It also holds a fraction, nulls, an escape and Cyrillic text, which the request
// lacks.
void strictObjectGreetingQel(benchmark::State& state) {
    if (!checkLine(state, greetingLine, 4000)) return;
    for (auto _ : state) {
        qel::StrictJSONObject members =
            qel::StrictJSON::object(bytesOf(greetingLine), qel::StrictJSON::greetingDepth);
        benchmark::DoNotOptimize(members);
    }
    finish(state, greetingLine);
}

// Shared body of the raw parsing runs. The caller passes the size its benchmark name promises
// along with the line. parse() throws on malformed text, so a broken sample yields no figure.
void nlohmannParse(benchmark::State& state, std::string_view line, std::size_t size) {
    if (!checkLine(state, line, size)) return;
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(line.begin(), line.end());
        benchmark::DoNotOptimize(value);
    }
    finish(state, line);
}

// Registration takes a function whose only argument is the state, so these wrappers fix the line
// and its expected size.
void requestRaw(benchmark::State& state) { nlohmannParse(state, requestLine, 300); }
void greetingRaw(benchmark::State& state) { nlohmannParse(state, greetingLine, 4000); }

}  // namespace

// Two entries belong together when their names agree up to the slash, and the qel figure is read
// against the raw one. The number in a name is the size its function checks, so the two have to
// change together.
BENCHMARK(canonicalParseRequestQel)->Name("canonical_parse_request_300/qel");
BENCHMARK(requestRaw)->Name("canonical_parse_request_300/raw");
BENCHMARK(canonicalEncodeRequestQel)->Name("canonical_encode_request_300/qel");
BENCHMARK(requestDumpRaw)->Name("canonical_encode_request_300/raw");
BENCHMARK(strictObjectRequestQel)->Name("strict_object_request_300/qel");
// The same function as in the parsing pair above, under a second name, so that the strict reader
// has a baseline of its own. nlohmann's parse of the request is therefore measured twice.
BENCHMARK(requestRaw)->Name("strict_object_request_300/raw");
BENCHMARK(strictObjectGreetingQel)->Name("strict_object_greeting_4000/qel");
BENCHMARK(greetingRaw)->Name("strict_object_greeting_4000/raw");

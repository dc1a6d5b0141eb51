// Reading and compact writing of a 200 KiB group part of the vault with the
// group JSON value, against nlohmann::ordered_json parse and dump of the
// same bytes (both keep member order and write the same compact text);
// and the growth of reading time with the number of keys of one object.
#include "QELClassicMessaging/Actions/Reactions/ReactionReader.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t documentSize = 200 * 1024;

// A deterministic stand-in for random text: hex and base64 digits.
class Digits {
public:
    std::string hex(std::size_t count) { return take("0123456789abcdef", 16, count); }
    std::string base64(std::size_t count) {
        return take("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 64, count);
    }

private:
    std::string take(const char* alphabet, std::uint64_t size, std::size_t count) {
        std::string out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
            out.push_back(alphabet[(state_ >> 33) % size]);
        }
        return out;
    }
    std::uint64_t state_ = 0x5eed;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One seat: title, epochs with their secrets, the signed roster with its
// members and signatures, marks, offers and a few settings.
std::string seat(Digits& digits, int n) {
    std::string s = "{\"title\":\"Группа «Дача» №" + std::to_string(n) + "\",\"epoch\":" + std::to_string(n % 7 + 3) +
                    ",\"joined\":1766" + std::to_string(300000 + n) + ",\"secrets\":{";
    for (int e = 0; e < 3; ++e) {
        if (e != 0) s += ",";
        s += quoted(std::to_string(n % 7 + 1 + e)) + ":" + quoted(digits.base64(44));
    }
    s += "},\"roster\":{\"oseq\":" + std::to_string(n + 1) + ",\"seq\":" + std::to_string(n * 3 + 2) +
         ",\"charter\":" + quoted(digits.hex(64)) + ",\"members\":[";
    for (int m = 0; m < 6; ++m) {
        if (m != 0) s += ",";
        s += "{\"login\":\"user_" + std::to_string(n * 10 + m) + "\",\"fp\":" + quoted(digits.hex(64)) +
             ",\"rank\":" + std::to_string(m == 0 ? 2 : 0) + ",\"since\":" + std::to_string(n + m) +
             ",\"own\":" + (m % 3 == 0 ? std::string("null") : "[]") + "}";
    }
    s += "],\"sig\":{\"by\":" + quoted(digits.hex(64)) + ",\"ecdsa\":" + quoted(digits.base64(96)) + "}},";
    s += "\"marks\":[" + std::to_string(n) + "," + std::to_string(n + 1) + "],\"muted\":" +
         (n % 2 == 0 ? "false" : "true") + ",\"weight\":2.5,\"note\":\"строка\\nдве \\\"кавычки\\\"\"," +
         "\"offer\":null}";
    return s;
}

std::string vaultDocument() {
    Digits digits;
    std::string text = "{\"v\":1,\"groups\":{";
    for (int n = 0; text.size() < documentSize - 2; ++n) {
        if (n != 0) text += ",";
        text += quoted(digits.hex(32)) + ":" + seat(digits, n);
    }
    return text + "}}";
}

const std::string& document() {
    static const std::string text = vaultDocument();
    return text;
}

void groupJSONQel(benchmark::State& state) {
    const std::string& text = document();
    if (qel::GroupJSON::parse(text).text(qel::GroupJSON::vaultForm) != text) {
        state.SkipWithError("the document does not write back to itself");
        return;
    }
    for (auto _ : state) {
        const qel::GroupJSON value = qel::GroupJSON::parse(text);
        std::string written = value.text(qel::GroupJSON::vaultForm);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void groupJSONRaw(benchmark::State& state) {
    const std::string& text = document();
    if (nlohmann::ordered_json::parse(text).dump() != text) {
        state.SkipWithError("nlohmann does not write the document back");
        return;
    }
    for (auto _ : state) {
        const nlohmann::ordered_json value = nlohmann::ordered_json::parse(text);
        std::string written = value.dump();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Objects whose keys meet in one slot of a table hashed with the standard
// library's fixed-seed string hash, the way a sender could choose them: read
// in time linear in the keys, a document of 4,096 such keys takes as long as
// two of 2,048 ("raw"), a ratio near 1; in quadratic time it takes twice as
// long, a ratio near 0.5. The same for the reaction reader, whose keys are
// all told apart from each other.
std::vector<std::string> collidingKeys(std::size_t count) {
    constexpr std::size_t mask = 8192 - 1;  // a table of twice 4,096 keys
    std::vector<std::string> keys;
    for (std::uint64_t n = 0; keys.size() < count; ++n) {
        std::string key = "k" + std::to_string(n);
        if ((std::hash<std::string_view>{}(key) & mask) == 0) keys.push_back(std::move(key));
    }
    return keys;
}

std::string keyedObject(const std::vector<std::string>& keys, std::size_t from, std::size_t count) {
    std::string text = "{";
    for (std::size_t i = from; i < from + count; ++i) text += (i == from ? "\"" : ",\"") + keys[i] + "\":1";
    return text + "}";
}

struct KeyedDocuments {
    std::string whole;     // 4,096 keys
    std::string halves[2];  // 2,048 keys each
};

const KeyedDocuments& keyedDocuments() {
    static const KeyedDocuments documents = [] {
        const std::vector<std::string> keys = collidingKeys(4096);
        return KeyedDocuments{keyedObject(keys, 0, 4096), {keyedObject(keys, 0, 2048), keyedObject(keys, 2048, 2048)}};
    }();
    return documents;
}

void groupKeysQel(benchmark::State& state) {
    const std::string& whole = keyedDocuments().whole;
    for (auto _ : state) benchmark::DoNotOptimize(qel::GroupJSON::parse(whole));
}

void groupKeysRaw(benchmark::State& state) {
    const KeyedDocuments& documents = keyedDocuments();
    for (auto _ : state) {
        for (const std::string& half : documents.halves) benchmark::DoNotOptimize(qel::GroupJSON::parse(half));
    }
}

qel::ByteView bytesOf(const std::string& text) {
    return qel::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void reactionKeysQel(benchmark::State& state) {
    const std::string& whole = keyedDocuments().whole;
    for (auto _ : state) benchmark::DoNotOptimize(qel::ReactionReader::document(bytesOf(whole), 3));
}

void reactionKeysRaw(benchmark::State& state) {
    const KeyedDocuments& documents = keyedDocuments();
    for (auto _ : state) {
        for (const std::string& half : documents.halves) {
            benchmark::DoNotOptimize(qel::ReactionReader::document(bytesOf(half), 3));
        }
    }
}

}  // namespace

BENCHMARK(groupJSONQel)->Name("group_json/qel");
BENCHMARK(groupJSONRaw)->Name("group_json/raw");
BENCHMARK(groupKeysQel)->Name("group_json_keys_linear/qel");
BENCHMARK(groupKeysRaw)->Name("group_json_keys_linear/raw");
BENCHMARK(reactionKeysQel)->Name("reaction_keys_linear/qel");
BENCHMARK(reactionKeysRaw)->Name("reaction_keys_linear/raw");

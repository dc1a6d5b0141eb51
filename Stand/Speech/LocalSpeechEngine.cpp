/*
 * Speaks through espeak-ng and recognises through PocketSphinx, behind the SpeechEngine interface.
 * The constructor starts espeak-ng and keeps the rows of a fixed voice table whose language the
 * installed library lists; speak() selects one, lets a callback gather the samples and wraps them
 * as a WAV file. transcribe() builds its decoder on the first call and keeps it for later ones.
 * Each direction has its own mutex, so a synthesis and a recognition may overlap, but two of the
 * same kind may not.
 */
#include "Speech/SpeechEngine.h"

#include "Speech/SpeechWav.h"

#include <espeak-ng/speak_lib.h>
#include <pocketsphinx.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace qel::stand {

namespace {

// Debian's US English acoustic model, dictionary and language model.
const char* const kModel = "/usr/share/pocketsphinx/model/en-us";

struct VoiceRow {
    SpeechVoice voice;
    const char* espeakName;  // what espeak_SetVoiceByName takes
    const char* language;    // a language the voice must list
};

// The order here is the order in which voices() offers them; a row whose language is not listed at
// start is left out.
const VoiceRow kVoices[] = {
    {{"espeak-ru", "Русский голос eSpeak NG", "male", "ru", "/tts/v1/avatars/espeak-ru.png"}, "ru", "ru"},
    {{"espeak-en-us", "English (America), eSpeak NG", "male", "en", "/tts/v1/avatars/espeak-en-us.webp"}, "en-us", "en-us"},
    {{"espeak-en-gb", "English (Great Britain), eSpeak NG", "male", "en", "/tts/v1/avatars/espeak-en-gb.png"}, "en-gb", "en-gb"},
};

// Whether espeak-ng has a voice listing `language` (its list: a priority
// byte, the name, a zero byte, again, and a final zero byte).
bool listed(const char* language) {
    const espeak_VOICE** all = espeak_ListVoices(nullptr);
    for (; all != nullptr && *all != nullptr; ++all) {
        // Steps over the priority byte, the name and its zero byte: an entry for "en-us" takes 7
        // bytes, strlen 5 plus 2.
        for (const char* at = (*all)->languages; at != nullptr && *at != 0; at += std::strlen(at + 1) + 2) {
            if (std::strcmp(at + 1, language) == 0) return true;
        }
    }
    return false;
}

// Called by espeak-ng with each block of samples while espeak_Synth runs; user_data is the vector
// speak() passed in. The closing call has a null wav and adds nothing.
int collect(short* wav, int count, espeak_EVENT* events) {
    if (wav != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
        auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
        out->insert(out->end(), wav, wav + count);
    }
    // Zero lets the synthesis go on; one would stop it.
    return 0;
}

class LocalSpeechEngine final : public SpeechEngine {
public:
    explicit LocalSpeechEngine(std::filesystem::path grammar) : grammar_(std::move(grammar)) {
        // Checked at construction because the grammar is first opened much later, by the first
        // transcribe().
        if (!grammar_.empty() && !std::filesystem::is_regular_file(grammar_)) {
            throw std::runtime_error("speech: no grammar file " + grammar_.string());
        }
        // Gives the sample rate in Hz, or a negative error. DONT_EXIT turns missing voice data
        // into such an error instead of ending the process.
        rate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate_ <= 0) throw std::runtime_error("speech: espeak-ng did not start");
        espeak_SetSynthCallback(collect);
        for (const VoiceRow& row : kVoices) {
            if (listed(row.language)) {
                // Pushed in pairs: speak() finds the index in voices_ and uses it in names_, so
                // the two must stay in step.
                voices_.push_back(row.voice);
                names_.push_back(row.espeakName);
            }
        }
    }

    ~LocalSpeechEngine() override {
        if (decoder_ != nullptr) ps_free(decoder_);
        if (config_ != nullptr) cmd_ln_free_r(config_);
        // Ends state that espeak-ng keeps for the whole process, so two engines must not live at
        // the same time.
        espeak_Terminate();
    }

    const std::vector<SpeechVoice>& voices() const override { return voices_; }

    std::string speak(const std::string& id, const std::string& text) override {
        // The selected voice is global in espeak-ng, so selection and synthesis have to stay under
        // one lock.
        std::lock_guard lock(speaking_);
        std::size_t row = 0;
        while (row < voices_.size() && voices_[row].id != id) ++row;
        if (row == voices_.size()) throw std::invalid_argument("speech: no voice " + id);
        if (espeak_SetVoiceByName(names_[row]) != EE_OK) throw std::runtime_error("speech: voice " + id + " did not load");
        // Filled by collect() through the pointer given to espeak_Synth. It can live on the stack
        // because output is synchronous and the callbacks are over before it goes.
        std::vector<std::int16_t> samples;
        // Plain text: no SSML, no phoneme input.
        const espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                                 nullptr, &samples);
        if (result != EE_OK || espeak_Synchronize() != EE_OK) throw std::runtime_error("speech: synthesis failed");
        return wavOf(samples, static_cast<std::uint32_t>(rate_));
    }

    std::string transcribe(const std::vector<std::int16_t>& samples) override {
        std::lock_guard lock(listening_);
        if (decoder_ == nullptr) open();
        if (ps_start_utt(decoder_) < 0) throw std::runtime_error("speech: recognition did not start");
        // The flags ask for a full search and hand over the whole utterance at once. Empty input
        // skips the call and ends an utterance without audio.
        if (!samples.empty() && ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE) < 0) {
            // The decoder is kept for later calls and must leave this utterance before it can
            // start another.
            ps_end_utt(decoder_);
            throw std::runtime_error("speech: recognition failed");
        }
        if (ps_end_utt(decoder_) < 0) throw std::runtime_error("speech: recognition did not end");
        std::int32_t score = 0;
        const char* heard = ps_get_hyp(decoder_, &score);
        // The text belongs to the decoder, so it is copied while the lock is still held.
        return heard == nullptr ? std::string() : std::string(heard);
    }

    std::string model() const override {
        return std::string("gigaam-stand pocketsphinx-5prealpha en-us ") + (grammar_.empty() ? "lm" : "jsgf");
    }

private:
    void open() {
        // Named strings, because cmd_ln_init takes their c_str() pointers, as name and value pairs
        // up to a null pointer. With a grammar the language model is not passed, so the decoder
        // gets one search or the other.
        const std::string hmm = std::string(kModel) + "/en-us";
        const std::string dict = std::string(kModel) + "/cmudict-en-us.dict";
        const std::string lm = std::string(kModel) + "/en-us.lm.bin";
        const std::string grammar = grammar_.string();
        config_ = grammar_.empty()
                      ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-lm", lm.c_str(),
                                    "-logfn", "/dev/null", nullptr)
                      : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-jsgf",
                                    grammar.c_str(), "-logfn", "/dev/null", nullptr);
        if (config_ == nullptr) throw std::runtime_error("speech: recogniser settings refused");
        decoder_ = ps_init(config_);
        if (decoder_ == nullptr) throw std::runtime_error("speech: recogniser did not start");
    }

    std::filesystem::path grammar_;
    int rate_ = 0;
    std::vector<SpeechVoice> voices_;
    std::vector<const char*> names_;
    std::mutex speaking_;
    // Guards config_ and decoder_, including their creation on first use.
    std::mutex listening_;
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

}  // namespace

std::unique_ptr<SpeechEngine> makeLocalSpeechEngine(const std::filesystem::path& grammar) {
    return std::make_unique<LocalSpeechEngine>(grammar);
}

}  // namespace qel::stand

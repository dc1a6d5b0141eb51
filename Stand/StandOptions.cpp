#include "StandOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace qel::stand {

namespace {

const std::vector<std::string> kFaults = {
    "handshake_stall",  "greeting_silent",    "greeting_oversized", "greeting_broken",
    "greeting_refused", "greeting_truncated", "greeting_with_frame",
};

// A whole decimal number in [low, high].
std::int64_t integerOf(const std::string& flag, const std::string& text, std::int64_t low, std::int64_t high) {
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || n < low || n > high) {
        throw UsageError(flag + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return n;
}

// Seconds: more than zero, at most a day.
double secondsOf(const std::string& flag, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double s = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(s) || s <= 0 || s > 86400) {
        throw UsageError(flag + " wants seconds (more than 0, at most 86400)");
    }
    return s;
}

}  // namespace

const char* usageText() {
    return "usage: qel-stand --state DIR [--listen HOST:PORT] [--threads N]\n"
           "                 [--features a,b] [--mail] [--limit NAME=VALUE]...\n"
           "                 [--leaf valid|expired|future|other-name] [--tls12-only]\n"
           "                 [--handshake-deadline S] [--session-deadline S] [--idle-deadline S]\n"
           "                 [--frame-deadline S] [--max-connections N] [--write-bound BYTES]\n"
           "                 [--max-body BYTES] [--max-accounts N] [--owner-code LOGIN=CODE]...\n"
           "                 [--cloud copy_only|read_only] [--cloud-proof] [--mail-queue N]\n"
           "                 [--mail-window N]\n"
           "                 [--cloud-nodes N] [--cloud-quota BYTES|none] [--cloud-temp-ttl S]\n"
           "                 [--cloud-part BYTES] [--cloud-max-object BYTES] [--cloud-upload-window S]\n"
           "                 [--cloud-lease S] [--cloud-proofs N] [--cloud-node-wait S]\n"
           "                 [--blob-quota BYTES] [--blob-reads N] [--blob-read-window S]\n"
           "                 [--blob-unfinished-age S] [--blob-sweep S]\n"
           "                 [--speech-listen HOST:PORT] [--speech-key first|second|third]\n"
           "                 [--speech-grammar FILE] [--fault NAME] [--test-mode]\n"
           "                 [--servers N] [--server-transport sN=KIND] [--channel-lookups N] [--channel-posts N]\n"
           "                 [--call-ring S] [--meeting-wait S] [--call-udp on|none|drop]\n"
           "                 [--call-udp-loss PERCENT] [--call-udp-max N|none] [--call-udp-buffer BYTES] [--call-freeze BYTES]\n"
           "                 [--call-splice] [--no-canvas] [--canvas-max N] [--canvas-ticket-life S]\n"
           "                 [--canvas-fault echo|silent|header|refuse]\n";
}

StandOptions parseOptions(const std::vector<std::string>& arguments) {
    StandOptions o;
    bool haveState = false;
    bool callSwitches = false;
    bool mailWindowGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size()) throw UsageError(arg + " needs a value");
            return arguments[++i];
        };
        if (arg == "--state") {
            o.state = value();
            haveState = true;
        } else if (arg == "--listen") {
            const std::string v = value();
            const auto colon = v.rfind(':');
            if (colon == std::string::npos) throw UsageError("--listen wants HOST:PORT");
            o.host = v.substr(0, colon);
            if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']') o.host = o.host.substr(1, o.host.size() - 2);
            o.port = static_cast<std::uint16_t>(integerOf("--listen", v.substr(colon + 1), 0, 65535));
        } else if (arg == "--threads") {
            o.threads = static_cast<int>(integerOf(arg, value(), 1, 256));
        } else if (arg == "--features") {
            o.features.clear();
            std::stringstream s(value());
            for (std::string f; std::getline(s, f, ',');) {
                if (!f.empty()) o.features.push_back(f);
            }
        } else if (arg == "--mail") {
            o.mail = true;
        } else if (arg == "--limit") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos) throw UsageError("--limit wants NAME=VALUE");
            o.limits.emplace_back(v.substr(0, eq), integerOf(arg, v.substr(eq + 1), std::numeric_limits<std::int64_t>::min(),
                                                             std::numeric_limits<std::int64_t>::max()));
        } else if (arg == "--leaf") {
            const std::string v = value();
            if (v == "valid") o.leaf = LeafKind::valid;
            else if (v == "expired") o.leaf = LeafKind::expired;
            else if (v == "future") o.leaf = LeafKind::future;
            else if (v == "other-name") o.leaf = LeafKind::otherName;
            else throw UsageError("unknown leaf kind " + v);
        } else if (arg == "--tls12-only") {
            o.tls12Only = true;
        } else if (arg == "--handshake-deadline") {
            o.handshakeDeadline = secondsOf(arg, value());
        } else if (arg == "--session-deadline") {
            o.sessionDeadline = secondsOf(arg, value());
        } else if (arg == "--idle-deadline") {
            o.idleDeadline = secondsOf(arg, value());
        } else if (arg == "--frame-deadline") {
            o.frameDeadline = secondsOf(arg, value());
        } else if (arg == "--max-connections") {
            o.maxConnections = static_cast<std::size_t>(integerOf(arg, value(), 1, 1 << 20));
        } else if (arg == "--write-bound") {
            o.writeBound = static_cast<std::size_t>(integerOf(arg, value(), 1, std::int64_t{1} << 32));
        } else if (arg == "--max-body") {
            o.maxBody = static_cast<std::size_t>(integerOf(arg, value(), 0, std::int64_t{1} << 30));
        } else if (arg == "--max-accounts") {
            o.maxAccounts = integerOf(arg, value(), 0, std::numeric_limits<std::int64_t>::max());
        } else if (arg == "--owner-code") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) throw UsageError("--owner-code wants LOGIN=CODE");
            o.ownerCodes.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--cloud") {
            o.cloudAccess = value();
            if (o.cloudAccess != "copy_only" && o.cloudAccess != "read_only") throw UsageError("--cloud wants copy_only or read_only");
        } else if (arg == "--cloud-proof") {
            o.cloudProof = true;
        } else if (arg == "--cloud-nodes") {
            o.cloudNodes = static_cast<int>(integerOf(arg, value(), 2, 4));
        } else if (arg == "--cloud-quota") {
            const std::string v = value();
            if (v == "none") {
                o.cloudQuota.reset();
            } else {
                o.cloudQuota = integerOf(arg, v, 0, std::int64_t{1} << 52);
            }
        } else if (arg == "--cloud-temp-ttl") {
            o.cloudTempSeconds = integerOf(arg, value(), 0, std::int64_t{1} << 40);
        } else if (arg == "--cloud-part") {
            o.cloudPart = integerOf(arg, value(), 1, 65536);
        } else if (arg == "--cloud-max-object") {
            o.cloudMaxObject = integerOf(arg, value(), 1, std::int64_t{1} << 40);
        } else if (arg == "--cloud-upload-window") {
            o.cloudUploadWindow = integerOf(arg, value(), 1, 86400 * 30);
        } else if (arg == "--cloud-lease") {
            o.cloudLease = integerOf(arg, value(), 1, 86400);
        } else if (arg == "--cloud-proofs") {
            o.cloudProofsPerMinute = integerOf(arg, value(), 1, 100000);
        } else if (arg == "--cloud-node-wait") {
            o.cloudNodeWait = secondsOf(arg, value());
        } else if (arg == "--mail-queue") {
            o.mailQueue = integerOf(arg, value(), 0, std::numeric_limits<std::int64_t>::max());
        } else if (arg == "--mail-window") {
            o.mailWindow = integerOf(arg, value(), 1, std::numeric_limits<std::int64_t>::max());
            mailWindowGiven = true;
        } else if (arg == "--blob-quota") {
            o.blobQuota = integerOf(arg, value(), 0, std::int64_t{1} << 53);
        } else if (arg == "--blob-reads") {
            o.blobReads = integerOf(arg, value(), 1, std::numeric_limits<std::int32_t>::max());
        } else if (arg == "--blob-read-window") {
            o.blobReadWindow = integerOf(arg, value(), 1, 86400);
        } else if (arg == "--blob-unfinished-age") {
            o.blobUnfinishedAge = integerOf(arg, value(), 0, 30 * 86400);
        } else if (arg == "--blob-sweep") {
            o.blobSweepEvery = secondsOf(arg, value());
        } else if (arg == "--channel-lookups") {
            o.channelLookups = integerOf(arg, value(), 1, std::numeric_limits<std::int32_t>::max());
        } else if (arg == "--channel-posts") {
            o.channelPosts = integerOf(arg, value(), 1, std::numeric_limits<std::int32_t>::max());
        } else if (arg == "--fault") {
            o.fault = value();
            if (std::find(kFaults.begin(), kFaults.end(), o.fault) == kFaults.end()) throw UsageError("unknown fault " + o.fault);
        } else if (arg == "--speech-listen") {
            const std::string v = value();
            const auto colon = v.rfind(':');
            if (colon == std::string::npos) throw UsageError("--speech-listen wants HOST:PORT");
            o.speechHost = v.substr(0, colon);
            if (o.speechHost.size() > 2 && o.speechHost.front() == '[' && o.speechHost.back() == ']') {
                o.speechHost = o.speechHost.substr(1, o.speechHost.size() - 2);
            }
            o.speechPort = static_cast<std::uint16_t>(integerOf(arg, v.substr(colon + 1), 0, 65535));
            o.speech = true;
        } else if (arg == "--speech-key") {
            const std::string v = value();
            if (v == "first") o.speechKey = 0;
            else if (v == "second") o.speechKey = 1;
            else if (v == "third") o.speechKey = 2;
            else throw UsageError("--speech-key wants first, second or third");
        } else if (arg == "--speech-grammar") {
            o.speechGrammar = value();
            if (o.speechGrammar.empty()) throw UsageError("--speech-grammar wants a file");
        } else if (arg == "--servers") {
            o.servers = static_cast<int>(integerOf(arg, value(), 1, 16));
        } else if (arg == "--server-transport") {
            const std::string v = value();
            const auto eq = v.find('=');
            const std::string kind = eq == std::string::npos ? std::string() : v.substr(eq + 1);
            if (eq == std::string::npos || v.rfind("s", 0) != 0 ||
                (kind != "plain" && kind != "tls12" && kind != "unpinned" && kind != "refused")) {
                throw UsageError("--server-transport wants sN=plain|tls12|unpinned|refused");
            }
            o.serverTransports.emplace_back(v.substr(0, eq), kind);
        } else if (arg == "--call-ring") {
            o.callRing = secondsOf(arg, value());
        } else if (arg == "--meeting-wait") {
            o.meetingWait = secondsOf(arg, value());
        } else if (arg == "--call-udp") {
            const std::string v = value();
            if (v != "on" && v != "none" && v != "drop") throw UsageError("--call-udp wants on, none or drop");
            o.callGrant = v != "none";
            o.callUdpDrop = v == "drop";
            callSwitches = callSwitches || v != "on";
        } else if (arg == "--call-udp-loss") {
            o.callUdpLoss = static_cast<int>(integerOf(arg, value(), 0, 100));
            callSwitches = true;
        } else if (arg == "--call-udp-buffer") {
            o.callUdpBuffer = static_cast<int>(integerOf(arg, value(), 2048, 1 << 30));
            callSwitches = true;
        } else if (arg == "--call-udp-max") {
            const std::string v = value();
            o.callUdpMax = v == "none" ? std::nullopt : std::optional<std::int64_t>(integerOf(arg, v, 0, 65535));
            callSwitches = true;
        } else if (arg == "--call-freeze") {
            o.callFreezeAfter = integerOf(arg, value(), 0, std::int64_t{1} << 40);
            callSwitches = true;
        } else if (arg == "--call-splice") {
            o.callSplice = true;
            callSwitches = true;
        } else if (arg == "--no-canvas") {
            o.canvasRooms = false;
        } else if (arg == "--canvas-max") {
            o.canvasMax = integerOf(arg, value(), 2, 255);
        } else if (arg == "--canvas-ticket-life") {
            o.canvasTicketLife = secondsOf(arg, value());
        } else if (arg == "--canvas-fault") {
            o.canvasFault = value();
            if (o.canvasFault != "echo" && o.canvasFault != "silent" && o.canvasFault != "header" &&
                o.canvasFault != "refuse") {
                throw UsageError("--canvas-fault takes echo, silent, header or refuse");
            }
        } else if (arg == "--test-mode") {
            o.testMode = true;
        } else {
            throw UsageError("unknown argument " + arg);
        }
    }
    if (!haveState) throw UsageError("--state is required");
    if (callSwitches && !o.testMode) throw UsageError("the --call-udp, --call-udp-loss, --call-udp-max, --call-udp-buffer, --call-freeze and --call-splice switches need --test-mode");
    if (!o.canvasFault.empty() && !o.testMode) throw UsageError("--canvas-fault needs --test-mode");
    if (mailWindowGiven && !o.testMode) throw UsageError("--mail-window needs --test-mode");
    if (o.canvasRooms && std::find(o.features.begin(), o.features.end(), "room-1") == o.features.end()) {
        o.features.push_back("room-1");
    }
    if (o.servers > 0 && std::find(o.features.begin(), o.features.end(), "servers-1") == o.features.end()) {
        o.features.push_back("servers-1");
    }
    // Storage nodes make a cloud that proves: copy-only unless --cloud says.
    if (o.cloudNodes > 0) {
        if (o.cloudAccess.empty()) o.cloudAccess = "copy_only";
        o.cloudProof = true;
    }
    return o;
}

}  // namespace qel::stand

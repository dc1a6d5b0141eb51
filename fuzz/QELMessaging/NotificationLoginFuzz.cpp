// Any file content reads as on exactly when it is the single byte "1".
// The file lives in a folder of the run's working directory.

#include "QELMessaging/NotificationLoginPreference.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made = std::filesystem::current_path() / "notification-login-preference";
        std::filesystem::create_directories(made);
        return made;
    }();
    {
        std::ofstream out(folder / qel::NotificationLoginPreference::fileName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const bool on = qel::NotificationLoginPreference(folder).read();
    if (on != (size == 1 && data[0] == '1')) std::abort();
    return 0;
}

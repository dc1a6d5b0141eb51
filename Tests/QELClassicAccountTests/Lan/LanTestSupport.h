/*
 * Gives the LAN tests a scratch folder that lives as long as its object, and two helpers that read
 * and write whole files as raw bytes, so sealed content can be compared exactly.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace qel::test {

// A fresh folder under the system's temporary folder, removed at the end.
class LanTempFolder {
public:
    LanTempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("qel-lan-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~LanTempFolder() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    LanTempFolder(const LanTempFolder&) = delete;
    LanTempFolder& operator=(const LanTempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace qel::test

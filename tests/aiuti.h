// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole content of a file, as bytes; empty when it cannot be read.
inline std::string leggi(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes `contenuto` as the whole of the file `p`, as bytes.
inline void scrivi_file(const std::filesystem::path& p, const std::string& contenuto) {
    std::ofstream(p, std::ios::binary) << contenuto;
}

// A folder of the system's temporary folder named after `prefisso` and the running test,
// emptied: each test its own, so tests of one program do not meet there.
inline std::filesystem::path cartella_del_test(const std::string& prefisso) {
    const std::filesystem::path cartella =
        std::filesystem::temp_directory_path() /
        (prefisso + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(cartella);
    std::filesystem::create_directories(cartella);
    return cartella;
}

// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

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

// A scratch folder of the running test in the system's temporary folder, made empty, and
// removed with the object. Its name holds `prefisso`, the test's suite and name (a
// parameterised test's '/' replaced: a folder inside another would never be removed) and the
// process: test programs of other builds, and the child of a death test, may run the same
// test at the same time.
class cartella_temporanea {
public:
    explicit cartella_temporanea(const std::string& prefisso) {
        const ::testing::TestInfo* const prova = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string nome = prefisso + "-";
        if (prova) nome += std::string(prova->test_suite_name()) + "." + prova->name() + "-";
        std::replace(nome.begin(), nome.end(), '/', '_');
        cartella = std::filesystem::temp_directory_path() / (nome + std::to_string(processo()));
        std::filesystem::remove_all(cartella);
        std::filesystem::create_directories(cartella);
    }
    ~cartella_temporanea() {
        std::error_code errore;  // said, not thrown, from a destructor
        std::filesystem::remove_all(cartella, errore);
        if (errore) ADD_FAILURE() << "cannot remove " << cartella << ": " << errore.message();
    }
    cartella_temporanea(const cartella_temporanea&) = delete;
    cartella_temporanea& operator=(const cartella_temporanea&) = delete;

    const std::filesystem::path& percorso() const { return cartella; }

    // Empties it, for a test that tries several cases one after another.
    void svuota() const {
        std::filesystem::remove_all(cartella);
        std::filesystem::create_directories(cartella);
    }

private:
    static long processo() {
#ifdef _WIN32
        return static_cast<long>(::_getpid());
#else
        return static_cast<long>(::getpid());
#endif
    }

    std::filesystem::path cartella;
};

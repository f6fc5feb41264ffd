// The one-line form of messages that the batch converter prints.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "testi/messaggi.h"

using namespace gpxnotes;

namespace {

TEST(su_una_riga, righe_unite_da_uno_spazio_senza_le_vuote) {
    const std::pair<std::string, std::string> casi[] = {
        {"Conversion stopped.\n\nNo .wpt file was found.", "Conversion stopped. No .wpt file was found."},
        {"one line", "one line"},
        {"  a \r\n b\t\n\n", "a b"},
        {"", ""},
        {"\n\n", ""},
        {"name\x01with\x1f" "controls", "name with controls"},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(su_una_riga(testo), atteso) << testo;
    // Every multi-line text of the table has a one-line form with all its words.
    for (const char* lingua : {"it", "es", "en"})
        for (const char* chiave : {"wpt_not_found_msg", "wpt_invalid_msg"}) {
            const std::string riga = su_una_riga(testo_in(lingua, chiave));
            EXPECT_EQ(riga.find('\n'), std::string::npos);
            EXPECT_EQ(riga.find("  "), std::string::npos);
            EXPECT_GT(riga.size(), 30u);
        }
}

}  // namespace

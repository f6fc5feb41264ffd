// The one XML escaper, in the two forms the outputs document: the picture's and the OpenRally
// file's.
#include <gtest/gtest.h>

#include <string>

#include "output/testo_xml.h"

using namespace gpxnotes;

namespace {

// Runs each sample text through aggiungi_testo_xml in three modes and compares the results with
// the strings its row expects. Each row becomes one test instance, and the checks don't stop at a
// mismatch, so one run shows every mode that differs.
struct caso_xml {
    const char* nome;
    std::string testo;
    // In these rows the two preview forms differ only at a newline: anteprima drops it,
    // anteprima_righe keeps it.
    std::string anteprima, anteprima_righe, openrally;
};

void PrintTo(const caso_xml& c, std::ostream* os) { *os << c.nome; }

class testo_xml : public ::testing::TestWithParam<caso_xml> {};

std::string in_xml(std::string_view t, modo_xml m) {
    std::string out;
    aggiungi_testo_xml(out, t, m);
    return out;
}

TEST_P(testo_xml, nelle_due_forme) {
    const caso_xml& c = GetParam();
    EXPECT_EQ(in_xml(c.testo, XML_ANTEPRIMA), c.anteprima);
    EXPECT_EQ(in_xml(c.testo, XML_ANTEPRIMA_RIGHE), c.anteprima_righe);
    EXPECT_EQ(in_xml(c.testo, XML_OPENRALLY), c.openrally);
}

// U+FFFD in UTF-8. Stray bytes become it in all three forms, \x01 only in the OpenRally one.
const std::string FFFD = "\xEF\xBF\xBD";

// Literals are split after a hex escape because it takes in every hex digit that follows: "\x01b"
// would be one character.
INSTANTIATE_TEST_SUITE_P(
    casi, testo_xml,
    ::testing::Values(
        caso_xml{"semplice", "Città 12", "Città 12", "Città 12", "Città 12"},
        caso_xml{"speciali", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&amp;b&lt;c&gt;d&quot;e&apos;f",
                 "a&amp;b&lt;c&gt;d&quot;e'f"},
        caso_xml{"spazi", "a\tb\nc\rd", "abcd", "ab\ncd", "a\tb\nc&#13;d"},
        caso_xml{"controlli", std::string("a\x01" "b\x1b" "c\x7f" "d"), "abcd", "abcd", "a" + FFFD + "b" + FFFD + "c\x7f" "d"},
        caso_xml{"non_caratteri", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c", "abc", "abc", "a" + FFFD + "b" + FFFD + "c"},
        caso_xml{"byte_non_utf8", "a\xff" "b\xC3", "a" + FFFD + "b" + FFFD, "a" + FFFD + "b" + FFFD,
                 "a" + FFFD + "b" + FFFD},
        caso_xml{"sostituto_gia_presente", "a" + FFFD, "a" + FFFD, "a" + FFFD, "a" + FFFD},
        caso_xml{"piano_astrale", "\xF0\x9F\x8F\x81", "\xF0\x9F\x8F\x81", "\xF0\x9F\x8F\x81", "\xF0\x9F\x8F\x81"}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace

// The far-waypoint rule and the names of a GPX file's documents.
#include <gtest/gtest.h>

#include <string>

#include "base/numeri.h"
#include "conversione/conversione.h"

using namespace gpxnotes;

namespace {

// One row of the rounding table. Both distances are plain doubles, so metres and limit must stay
// in this order: swapped values would still compile and turn the expected answer round.
struct caso_lontano {
    double metri;
    double limite;
    bool lontano;
};

TEST(lontano_dalla_traccia, confrontato_a_un_decimo_di_metro) {
    // Distance and limit are compared as shown with one decimal, and the distance must then be
    // strictly greater. For instance 0.35000001 rounds to 0.4, above 0.3, while 199.96 rounds to
    // 200.0 and is still at the limit.
    const caso_lontano casi[] = {
        {200.04, 200.0, false},  // shown as 200.0: at the limit
        {200.06, 200.0, true},   // shown as 200.1
        {199.96, 200.0, false},
        {0.3, 0.3, false},
        {0.35000001, 0.3, true},
        {9476000.0, 200.0, true},
        {9476000.0, 0.0, false},  // 0 turns the test off
        {0.0, 0.0, false},
    };
    for (const caso_lontano& c : casi)
        EXPECT_EQ(lontano_dalla_traccia(c.metri, c.limite), c.lontano) << c.metri << " vs " << c.limite;
    // The first two distances of the table again, so the text a user reads and the verdict are
    // held to the same rounding.
    EXPECT_EQ(testo_metri(200.04), "200.0");
    EXPECT_EQ(testo_metri(200.06), "200.1");
    EXPECT_EQ(testo_metri(0.0), "0.0");
    EXPECT_EQ(testo_metri(9476123.44), "9476123.4");
}

// One switch from metres to kilometres, at 1 km, for every message and the picture.
TEST(testo_distanza, metri_sotto_il_chilometro_poi_chilometri) {
    // The unit is chosen before rounding to one decimal: 999.94 stays in metres, and 9999.0 is
    // 9.999 km, shown as 10.0 km.
    const std::pair<double, const char*> casi[] = {{0.0, "0.0 m"},      {250.44, "250.4 m"},     {999.94, "999.9 m"},
                                                   {1000.0, "1.0 km"},  {1500.0, "1.5 km"},      {9999.0, "10.0 km"},
                                                   {7181300.0, "7181.3 km"}};
    for (const auto& [metri, atteso] : casi) EXPECT_EQ(testo_distanza(metri), atteso) << metri;
}

TEST(nomi_documenti, nella_cartella_del_gpx_o_in_quella_di_uscita) {
    // The order of the paths is part of the check: the two JSON documents come first, then the
    // optional ones. Just the last extension is dropped, so a.b.gpx gives a.b.
    const elenco_scrittori tutti = scrittori_per({.anteprima = true, .geojson = true, .openrally = true});
    EXPECT_EQ(percorsi_scrittori(tutti, "tracce/a.b.gpx", ""),
              (std::vector<std::string>{"tracce/ORIGa.b.json", "tracce/RDPa.b.json", "tracce/PREVIEWa.b.svg",
                                        "tracce/ORIGa.b.geojson", "tracce/RDPa.b.geojson", "tracce/OPENRALLYa.b.gpx"}));
    EXPECT_EQ(temporanei_di(tutti), 6u);
    // With no option set the two JSON documents remain, and the output folder replaces tracce/
    // instead of being added to it.
    EXPECT_EQ(percorsi_scrittori(scrittori_per({}), "tracce/giro.gpx", "/tmp/out/"),
              (std::vector<std::string>{"/tmp/out/ORIGgiro.json", "/tmp/out/RDPgiro.json"}));
    // The extension is recognised in capitals too, and a path without a folder gives a bare name.
    EXPECT_EQ(percorso_uscita("giro.GPX", "", USCITA_RDP), "RDPgiro.json");
}

}  // namespace

// Where the reader says each segment of the track begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/gpx.h"

using namespace gpxnotes;

namespace {

struct caso_segmenti {
    const char* xml;
    std::vector<std::size_t> inizi;
};

std::string gpx(const std::string& corpo) {
    return "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">" + corpo + "</gpx>";
}

const std::string P = "<trkpt lat=\"1\" lon=\"2\"/>";
const std::string R = "<rtept lat=\"1\" lon=\"2\"/>";

TEST(inizi_segmenti, un_trkseg_o_un_trk_apre_un_segmento) {
    const caso_segmenti casi[] = {
        {"", {}},
        {"<trk><trkseg/></trk>", {}},
        {"<trk><trkseg>P P P</trkseg></trk>", {0}},
        {"<trk><trkseg>P P</trkseg><trkseg>P</trkseg></trk>", {0, 2}},
        {"<trk><trkseg>P</trkseg></trk><trk><trkseg>P P</trkseg></trk>", {0, 1}},
        // An empty segment between two is no segment of its own.
        {"<trk><trkseg>P</trkseg><trkseg></trkseg><trkseg>P</trkseg></trk>", {0, 1}},
        // Points straight in a trk, or outside any: the first still begins one.
        {"<trk>P P</trk><trk>P</trk>", {0, 2}},
        {"P P", {0}},
        // A route between the track's segments is not one of them.
        {"<trk><trkseg>P</trkseg></trk><rte>R R</rte><trk><trkseg>P</trkseg></trk>", {0, 1}},
        // Elements of another namespace do not count.
        {"<trk><trkseg>P</trkseg><x:trkseg xmlns:x=\"urn:altro\"/>P</trk>", {0}},
        // A track read from routes: one segment a route.
        {"<rte>R R</rte><rte/><rte>R</rte>", {0, 2}},
    };
    for (const caso_segmenti& c : casi) {
        // P and R stand for a track point and a route point (no tag here has a capital).
        std::string corpo;
        for (const char* p = c.xml; *p; ++p) corpo += *p == 'P' ? P : *p == 'R' ? R : std::string(1, *p);
        const dati_input d = leggi_gpx_da_testo(gpx(corpo), "x.gpx");
        EXPECT_EQ(d.inizi_segmenti, c.inizi) << c.xml;
    }
}

}  // namespace

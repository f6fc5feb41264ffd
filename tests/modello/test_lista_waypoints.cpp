// A list of waypoints: each one's name, number and position, whatever the order in which the
// names are given, and kept together when the list is put in another order.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"

using namespace gpxnotes;

namespace {

using testo = std::optional<std::string_view>;

struct atteso {
    std::string_view name;
    testo num;
    double lat;
};

void verifica(const lista_waypoints& l, const std::vector<atteso>& attesi) {
    ASSERT_EQ(l.size(), attesi.size());
    std::size_t i = 0;
    for (const vista_waypoint w : l) {
        EXPECT_EQ(w.name, attesi[i].name) << i;
        EXPECT_EQ(w.num, attesi[i].num) << i;
        EXPECT_EQ(w.lat, attesi[i].lat) << i;
        EXPECT_EQ(w.lon, -attesi[i].lat) << i;
        EXPECT_EQ(l.posizioni().lat[i], attesi[i].lat) << i;
        ++i;
    }
}

TEST(lista_waypoints, nomi_e_numeri_di_ciascuno_anche_dati_dopo) {
    lista_waypoints l;
    l.aggiungi(1, -1, "WPT07", "7");
    l.aggiungi(2, -2);                // named after the next one
    l.aggiungi(3, -3, "", "0");       // a number without a name
    l.aggiungi(4, -4, "solo nome");
    l.nomina(1, "Bivio", std::nullopt);
    l.aggiungi(5, -5);                // never named
    verifica(l, {{"WPT07", "7", 1}, {"Bivio", std::nullopt, 2}, {"", "0", 3}, {"solo nome", std::nullopt, 4},
                 {"", std::nullopt, 5}});
    EXPECT_EQ(l.front().name, "WPT07");
    EXPECT_EQ(l.back().lat, 5.0);

    const std::vector<std::size_t> ordine = {3, 1, 4, 0, 2};
    verifica(l.in_ordine(ordine), {{"solo nome", std::nullopt, 4}, {"Bivio", std::nullopt, 2},
                                   {"", std::nullopt, 5}, {"WPT07", "7", 1}, {"", "0", 3}});
}

TEST(lista_waypoints, numero_della_nota_dal_waypoint_o_dal_posto) {
    const lista_waypoints l = {{.num = "0", .name = "WPT0", .lat = 0, .lon = 0},
                               {.num = std::nullopt, .name = "Bivio", .lat = 0, .lon = 0},
                               {.num = "123456789012345678901234567890", .name = "x", .lat = 0, .lon = 0}};
    EXPECT_EQ(numero_nota(l[0], 0), "0");  // a number 0 is kept
    EXPECT_EQ(numero_nota(l[1], 1), "2");  // none: the note's place, from 1
    EXPECT_EQ(numero_nota(l[2], 2), "123456789012345678901234567890");
    EXPECT_EQ(numero_nota(l[1], 99999), "100000");
}

TEST(lista_waypoints, ogni_forma_di_numero_e_di_nome) {
    const std::string lungo(300, '7');             // more digits than a name's end holds
    const std::string wpt_lungo = "WPT" + lungo;
    lista_waypoints l;
    l.aggiungi(1, -1, "WPT7", "7");                // the name's end
    l.aggiungi(2, -2, lungo, lungo);               // the whole name, too long for its end
    l.aggiungi(3, -3, "Bivio", "12");              // not in the name
    l.aggiungi(4, -4, wpt_lungo, lungo);
    l.aggiungi(5, -5, "", "");                     // no digits: no number
    l.aggiungi(6, -6);                             // named after the next one
    l.aggiungi(7, -7, "WPT0", "0");
    l.nomina(5, "Dopo", "9");
    l.aggiungi(8, -8, "fine");
    verifica(l, {{"WPT7", "7", 1},
                 {lungo, lungo, 2},
                 {"Bivio", "12", 3},
                 {wpt_lungo, lungo, 4},
                 {"", std::nullopt, 5},
                 {"Dopo", "9", 6},
                 {"WPT0", "0", 7},
                 {"fine", std::nullopt, 8}});
    const std::vector<std::size_t> ordine = {7, 5, 3, 1, 6, 4, 2, 0};
    verifica(l.in_ordine(ordine), {{"fine", std::nullopt, 8},
                                   {"Dopo", "9", 6},
                                   {wpt_lungo, lungo, 4},
                                   {lungo, lungo, 2},
                                   {"WPT0", "0", 7},
                                   {"", std::nullopt, 5},
                                   {"Bivio", "12", 3},
                                   {"WPT7", "7", 1}});
}

}  // namespace

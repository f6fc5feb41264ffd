#include "misure/riduzione.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/numeri.h"
#include "misure/distanza.h"
#include "misure/note_comuni.h"
#include "parallelo/parallelo.h"

namespace gpxnotes {

namespace {

// The thinning, decided window by window as a walk along the track (percorri_finestre) goes:
// point i is decided once the distance from it to point i + 1 is known. The length of the
// kept points is summed on the way: the distance from the last kept point to a newly kept
// one is the walk's own when they are neighbours, the one the rule computed when it had to,
// and otherwise computed then.
struct sfoltimento {
    posizioni_track track;
    std::vector<bool> bloccato;
    double soglia_m = SOGLIA_M;
    std::vector<bool> tenuti;
    std::size_t quanti = 0;
    std::vector<posto_nota> posti_bloccati;  // each kept locked point, by its index
    std::size_t ultimo = 0;
    double segmento_i = 0.0;  // from point i − 1 to point i, i being the point to decide
    double somma = 0.0;       // of the distances between consecutive kept points
    // Room for the decisions of one window, kept from one window to the next.
    std::vector<std::uint8_t> esiti, noto;
    std::vector<double> dall_ultimo;  // of a kept point, when its stretch knows it
    std::vector<std::size_t> inizi;    // where the stretch each block starts begins (a: none)
    std::vector<std::size_t> stretti;  // the stretches' first points, in order
};

// The thinning's start, with `bloccato` set for each locked point of the track.
sfoltimento prepara_sfoltimento(posizioni_track track, std::vector<bool> bloccato, double soglia_m) {
    sfoltimento s;
    s.track = track;
    s.bloccato = std::move(bloccato);
    s.soglia_m = soglia_m;
    s.tenuti.assign(track.lat.size(), false);
    if (!track.lat.empty()) {
        s.tenuti[0] = true;
        s.quanti = 1;
        if (s.bloccato[0]) s.posti_bloccati.push_back({0, 0});
    }
    return s;
}

double distanza_punti(posizioni_track t, std::size_t p, std::size_t q) {
    return distanza(t.lat[p], t.lon[p], t.lat[q], t.lon[q]);
}

// Keeps point i; `dall_ultimo` is its distance from the last kept point when `nota` says it
// is known already.
void tieni(sfoltimento& s, std::size_t i, bool nota, double dall_ultimo) {
    s.somma += nota ? dall_ultimo : distanza_punti(s.track, s.ultimo, i);
    if (s.bloccato[i]) s.posti_bloccati.push_back({i, s.quanti});
    s.tenuti[i] = true;
    ++s.quanti;
    s.ultimo = i;
}

enum esito : std::uint8_t { scartato, tenuto };

// One window of the walk as passo_finestra sees it: the distances `seg` from point primo − 1
// on, and the points da … a − 1 it decides.
struct finestra {
    sfoltimento& s;
    std::size_t primo, da, a;
    std::span<const double> seg;

    std::size_t quanti() const { return a > da ? a - da : 0; }

    // From point j − 1 to point j.
    double segmento(std::size_t j) const { return j + 1 == primo ? s.segmento_i : seg[j - primo]; }
    // What the rule alone says of point j: 1 keep, 0 drop, -1 it takes its distance from the
    // last kept point.
    int per_regola(std::size_t j) const {
        if (s.bloccato[j]) return 1;
        if (s.bloccato[j + 1] && segmento(j + 1) < s.soglia_m) return 0;
        if (segmento(j) >= s.soglia_m) return 1;
        return -1;
    }
};

// The stretches of the window: the first from `da`, the others from the first point the rule
// keeps in each block of the window after the first block.
void trova_tratti(const finestra& f, std::size_t thread) {
    constexpr std::size_t BLOCCO = 4096;
    const std::size_t blocchi = (f.quanti() + BLOCCO - 1) / BLOCCO;
    std::vector<std::size_t>& inizi = f.s.inizi;
    inizi.assign(blocchi, f.a);  // a: the block starts no stretch
    in_parallelo(blocchi, 1, thread, [&](std::size_t b, std::size_t) {
        if (b == 0) {
            inizi[0] = f.da;
            return;
        }
        for (std::size_t j = f.da + b * BLOCCO; j < std::min(f.a, f.da + (b + 1) * BLOCCO); ++j)
            if (f.per_regola(j) == 1) {
                inizi[b] = j;
                return;
            }
    });
    std::vector<std::size_t>& stretti = f.s.stretti;
    stretti.clear();
    for (std::size_t b = 0; b < blocchi; ++b)
        if (inizi[b] < f.a) stretti.push_back(inizi[b]);
}

// Decides stretch t as the plain rule would: its kept points in `esiti`, with their distance
// d1 from the last kept point where the stretch knows it (the first stretch knows where the
// walk stands; the others begin at a point the rule keeps).
void decidi_tratto(const finestra& f, std::size_t t) {
    sfoltimento& s = f.s;
    const std::vector<std::size_t>& stretti = s.stretti;
    std::vector<std::uint8_t>& esiti = s.esiti;
    std::vector<std::uint8_t>& noto = s.noto;
    std::vector<double>& dall_ultimo = s.dall_ultimo;
    const std::size_t da = f.da;
    const std::size_t fine = t + 1 < stretti.size() ? stretti[t + 1] : f.a;
    std::size_t ultimo = t == 0 ? s.ultimo : stretti[t];
    for (std::size_t j = stretti[t]; j < fine; ++j) {
        const int r = f.per_regola(j);
        const bool conosce_ultimo = t == 0 || j != stretti[t];
        if (r == 0) continue;
        double d1 = 0.0;
        if (r < 0) {
            d1 = distanza_punti(s.track, ultimo, j);
            if (!(d1 >= s.soglia_m)) continue;
        }
        esiti[j - da] = tenuto;
        if (conosce_ultimo) {
            noto[j - da] = 1;
            dall_ultimo[j - da] = r < 0 ? d1 : ultimo + 1 == j ? f.segmento(j) : distanza_punti(s.track, ultimo, j);
        }
        ultimo = j;
    }
}

// The points decided by one window of the walk (percorri_finestre), whose distances go from
// point primo − 1 on: the points j from primo − 1 to the window's last but one, each decided
// with the distances from j − 1 to j (d2) and from j to j + 1.
//
// Most points are decided by the rule alone: a locked point is kept, one less than the
// threshold before a locked point is dropped, one at least the threshold from its
// predecessor is kept. Only the others need d1, their distance from the last kept point,
// which depends on the points before. After a point the rule keeps, the last kept point is
// that one whatever came before, so the window is split into stretches that each begin at
// such a point (the first begins where the walk stands) and the stretches are decided side
// by side on up to `thread` threads, each as the plain rule would. Then the kept points are
// taken in order, adding the distances between them.
void passo_finestra(sfoltimento& s, std::size_t primo, std::span<const double> seg, std::size_t thread) {
    const std::size_t da = std::max<std::size_t>(1, primo - 1), a = primo + seg.size() - 1;  // points da … a − 1
    const finestra f{s, primo, da, a, seg};
    s.esiti.assign(f.quanti(), scartato);
    s.noto.assign(f.quanti(), 0);
    s.dall_ultimo.resize(f.quanti());
    trova_tratti(f, thread);
    in_parallelo(s.stretti.size(), 1, thread, [&](std::size_t t, std::size_t) { decidi_tratto(f, t); });
    for (std::size_t j = da; j < a; ++j) {
        if (s.esiti[j - da] == scartato) continue;
        const bool vicino = s.ultimo + 1 == j;
        tieni(s, j, s.noto[j - da] || vicino, s.noto[j - da] ? s.dall_ultimo[j - da] : f.segmento(j));
    }
    s.segmento_i = seg.back();
}

// The last point, kept unless it is the first.
void chiudi_sfoltimento(sfoltimento& s) {
    const std::size_t n = s.track.lat.size();
    if (n > 1) tieni(s, n - 1, s.ultimo + 1 == n - 1, s.segmento_i);
}

// The thinning of the whole track with the points `bloccati` locked, in one walk along it,
// which also feeds `somme` (when given) each distance in turn; the track's distances taken
// from `noti` when it is not empty (see percorri_finestre).
sfoltimento sfoltisci(posizioni_track track, std::vector<bool> bloccati, double soglia_m, somme_notes* somme,
                      std::size_t thread, std::span<const double> noti = {}) {
    sfoltimento s = prepara_sfoltimento(track, std::move(bloccati), soglia_m);
    percorri_finestre(
        track, track.lat.size(), thread,
        [&](std::size_t primo, std::span<const double> seg) {
            if (somme)
                for (std::size_t k = 0; k < seg.size(); ++k) aggiungi_segmento(*somme, primo + k, seg[k]);
            passo_finestra(s, primo, seg, thread);
        },
        noti);
    chiudi_sfoltimento(s);
    return s;
}

}  // namespace

track_ridotta_risultato riduci_track_conservativa(posizioni_track track, const std::vector<std::size_t>& idx_bloccati,
                                                  double soglia_m, std::size_t thread) {
    std::vector<bool> bloccati(track.lat.size(), false);
    for (const std::size_t i : idx_bloccati)
        if (i < bloccati.size()) bloccati[i] = true;
    const sfoltimento s = sfoltisci(track, std::move(bloccati), soglia_m, nullptr, thread);
    track_ridotta_risultato r;
    r.tenuti.reserve(s.quanti);
    for (std::size_t i = 0; i < s.tenuti.size(); ++i)
        if (s.tenuti[i]) r.tenuti.push_back(i);
    return r;
}

taglio_variante taglia_track(posizioni_track track, const lista_waypoints& waypoints, const elenco_notes& notes,
                             const indice_track& indice) {
    // From the first waypoint's nearest point to the last one's, the end one point earlier
    // when the point before it is at most TOLLERANZA_FINE_M farther from the last waypoint;
    // never ending before it starts.
    taglio_variante t;
    if (!track.lat.empty()) {
        t.inizio = notes.front().idx;
        const std::size_t fine = notes.back().idx;
        const vista_waypoint ultimo = waypoints.back();
        bool indietro = false;
        if (fine > 0) {
            const double d_curr = distanza(track.lat[fine], track.lon[fine], ultimo.lat, ultimo.lon);
            const double d_prev = distanza(track.lat[fine - 1], track.lon[fine - 1], ultimo.lat, ultimo.lon);
            indietro = d_prev <= d_curr + TOLLERANZA_FINE_M;
        }
        t.fine = std::max(t.inizio, indietro ? fine : fine + 1);
    }
    // A group at a point inside the cut stays one group there.
    for (std::size_t g = 0; g < notes.gruppi().size(); ++g) {
        const std::size_t p = notes.gruppi()[g].idx;
        const std::size_t primo = notes.primo_del_gruppo(g), quante = notes.quante_nel_gruppo(g);
        if (p >= t.inizio && p < t.fine) {
            t.notes.aggiungi({.idx = p - t.inizio}, quante);
            continue;
        }
        for (std::size_t i = primo; i < primo + quante; ++i)
            t.notes.aggiungi(
                {.idx = trova_idx_tra(indice, waypoints[i].lat, waypoints[i].lon, t.inizio, t.fine) - t.inizio});
    }
    return t;
}

variante_ridotta calcola_variante_ridotta(posizioni_track track, const lista_waypoints& waypoints,
                                          const std::vector<std::size_t>& idx, std::size_t thread) {
    const indice_track indice = prepara_indice(track, thread);
    return calcola_variante_ridotta(track, taglia_track(track, waypoints, note_ai_punti(idx), indice), thread);
}

variante_ridotta calcola_variante_ridotta(posizioni_track track, taglio_variante taglio, std::size_t thread,
                                          std::span<const double> distanze) {
    const std::size_t punti = taglio.fine - taglio.inizio;
    const posizioni_track base = tratto_di(track, taglio.inizio, punti);
    // The cut's distances, from its first point to its last, within the full track's.
    const std::span<const double> noti =
        distanze.empty() || punti < 2 ? std::span<const double>() : distanze.subspan(taglio.inizio, punti - 1);

    // One walk along the cut measures the notes, thins it and sums the thinned length.
    variante_ridotta v;
    v.notes = std::move(taglio.notes);
    std::vector<bool> bloccati(punti, false);
    for (const nota& nt : v.notes.gruppi())
        if (nt.idx < punti) bloccati[nt.idx] = true;
    somme_notes somme = prepara_somme(v.notes.gruppi());
    sfoltimento sfolto = sfoltisci(base, std::move(bloccati), SOGLIA_M, &somme, thread, noti);
    v.km = arrotonda(sfolto.somma / 1000, 2);

    // Every note's point is locked, so kept; its place in the thinned track is its new index.
    v.posti = std::move(sfolto.posti_bloccati);
    for (nota& nt : v.notes.gruppi()) {
        const auto trovato = std::lower_bound(v.posti.begin(), v.posti.end(), nt.idx,
                                              [](const posto_nota& p, std::size_t i) { return p.nel_taglio < i; });
        if (trovato != v.posti.end() && trovato->nel_taglio == nt.idx) nt.idx = trovato->nella_ridotta;
    }
    v.inizio = taglio.inizio;
    v.tenuti = std::move(sfolto.tenuti);
    v.quanti = sfolto.quanti;
    return v;
}

direzioni direzioni_ridotte(posizioni_track track, std::size_t inizio, std::size_t punti,
                            std::span<const posto_nota> posti, std::size_t idx) {
    const auto trovato = std::lower_bound(posti.begin(), posti.end(), idx,
                                          [](const posto_nota& p, std::size_t i) { return p.nella_ridotta < i; });
    // Without a cut the notes lie at point 0 of none; a note always lies on one of its points.
    if (trovato == posti.end() || trovato->nella_ridotta != idx) {
        if (punti == 0) return {};
        throw std::logic_error("an RDP note's point is not among the notes' points");
    }
    return direzioni_di(tratto_di(track, inizio, punti), trovato->nel_taglio);
}

}  // namespace gpxnotes

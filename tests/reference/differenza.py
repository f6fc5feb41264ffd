#!/usr/bin/env python3
"""Differential test: the gpxnotes C++ converter against the Python reference.

Usage:
  differenza.py --cli PATH_TO_gpxnotes-cli [--seed S] [--count N] [--corpus DIR]
                [--only I] [--jobs J] [--keep-dir DIR] [--show K]

Generates N random conversion cases (deterministic from the seed), each in a
fresh temporary folder.  Every case is materialised twice with the same
relative layout, once for riferimento.py and once for the C++ CLI; both are
run with the folder as working directory and the GPX path given relatively.
Compared: the exit status class (0 converted, 1 stopped, 2 error, anything
else is a crash), the stdout trace byte for byte (when neither side reported
an error), and every file in the folder afterwards byte for byte.

With --corpus DIR, every *.gpx file of DIR is also converted, each copied
alone into an empty folder.

On mismatches a short diff is printed for each failing case and its folders
are kept under --keep-dir; the last line is "N passed, M failed".  Exit
status 0 only when everything matched.
"""

import argparse
import concurrent.futures
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

QUI = os.path.dirname(os.path.abspath(__file__))
RIFERIMENTO = os.path.join(QUI, "riferimento.py")

NS_GPX11 = "http://www.topografix.com/GPX/1/1"
NS_GPX10 = "http://www.topografix.com/GPX/1/0"
NS_EXT = "http://example.com/gpxnotes/ext/1"
NS_TPX = "http://www.garmin.com/xmlschemas/TrackPointExtension/v1"

M_PER_DEG = 111195.0

# Inputs whose reading is not settled (see --ambigui); off by default.
AMBIGUI = False


# ---------------------------------------------------------------------------
# XML writing helpers

class Xml:
    """Serialises text for one document; picks raw characters or character references."""

    def __init__(self, rng, latin1, opzioni):
        self.rng = rng
        self.latin1 = latin1
        self.opz = opzioni  # features enabled for this case

    def _char(self, ch, in_attr):
        rng = self.rng
        c = ord(ch)
        if ch == "&":
            return "&amp;"
        if ch == "<":
            return "&lt;"
        if ch == ">":
            return "&gt;"
        if in_attr and ch == '"':
            return "&quot;"
        if ch in "\t\n":
            if in_attr:
                return "&#%d;" % c
            return ch if rng.random() < 0.6 else "&#x%x;" % c
        if ch == "\r":
            # a raw CR would be turned into LF by the XML parser; mostly keep it
            return "&#13;" if rng.random() < 0.85 else "\r"
        if c < 0x20:
            return ""  # not representable in XML 1.0
        if 0x7F <= c <= 0x9F:
            return "&#x%x;" % c if rng.random() < 0.8 else ("&#%d;" % c)
        if c > 0x7E:
            if (self.latin1 and c > 0xFF) or rng.random() < 0.3:
                return ("&#x%X;" if rng.random() < 0.5 else "&#%d;") % c
            return ch
        return ch

    def testo(self, s):
        return "".join(self._char(ch, False) for ch in s)

    def attr(self, s):
        return "".join(self._char(ch, True) for ch in s)

    def cdata_ok(self, s):
        if "]]>" in s:
            return False
        for ch in s:
            c = ord(ch)
            if c < 0x20 and ch not in "\t\n":
                return False
            if 0x7F <= c <= 0x9F:
                return False
            if self.latin1 and c > 0xFF:
                return False
        return True


def elemento_testo(x, q, nome, valore, forma, tags):
    """A child element `nome` carrying `valore` in one of several shapes."""
    n = q(nome)
    richiesta = RICHIEDE.get(forma)
    if richiesta and not x.opz.get(richiesta):
        forma = "normale"
    if forma == "assente":
        return ""
    if forma == "vuoto":
        return "<%s></%s>" % (n, n)
    if forma == "auto":
        return "<%s/>" % n
    if forma == "spazi":
        return "<%s>%s</%s>" % (n, x.rng.choice([" ", "   ", "\t", "\n  ", " &#9; "]), n)
    if forma == "cdata" and x.cdata_ok(valore):
        tags.add("cdata")
        return "<%s><![CDATA[%s]]></%s>" % (n, valore, n)
    if forma == "cdata_misto" and x.cdata_ok(valore):
        tags.add("cdata")
        return "<%s> <![CDATA[%s]]>%s</%s>" % (n, valore, x.testo(x.rng.choice(["", " ", "z"])), n)
    if forma == "cdata_vuoto":
        tags.add("cdata-vuoto")
        return "<%s><![CDATA[]]></%s>" % (n, n)
    if forma == "figlio":
        tags.add("figlio-nel-testo")
        return "<%s>%s<%s>dentro</%s>dopo</%s>" % (n, x.testo(valore), q("b"), q("b"), n)
    if forma == "figlio_primo":
        tags.add("figlio-nel-testo")
        return "<%s><%s>dentro</%s>%s</%s>" % (n, q("b"), q("b"), x.testo(valore), n)
    if forma == "commento":
        tags.add("commento-nel-testo")
        meta = len(valore) // 2
        return "<%s>%s<!-- nota -->%s</%s>" % (n, x.testo(valore[:meta]), x.testo(valore[meta:]), n)
    if forma == "altro_ns_prima":
        tags.add("figlio-altro-ns")
        return "<ext:%s>ALTRO</ext:%s><%s>%s</%s>" % (nome, nome, n, x.testo(valore), n)
    if forma == "doppio":
        return "<%s>%s</%s><%s>secondo</%s>" % (n, x.testo(valore), n, n, n)
    if forma == "imbottito":
        pad1 = x.rng.choice([" ", "  ", "\n", "\t", " &#10; ", "&#xa0;", "&#x85;", "&#x2003;"])
        pad2 = x.rng.choice([" ", "  ", "\n", "\t ", "&#13;", "&#xa0;", "&#x85;", "&#x3000;"])
        if "&#x" in pad1 + pad2:
            if not x.opz.get("spazi_unicode"):
                pad1, pad2 = " ", "\n"
            else:
                tags.add("spazi-unicode")
        return "<%s>%s%s%s</%s>" % (n, pad1, x.testo(valore), pad2, n)
    return "<%s>%s</%s>" % (n, x.testo(valore), n)


# shapes that are only used in the cases where their feature is switched on,
# so that one disagreement does not drown every case
RICHIEDE = {"cdata_vuoto": "cdata_vuoto", "commento": "commento", "figlio": "figli",
            "figlio_primo": "figli", "altro_ns_prima": "figli", "imbottito": "imbottito"}

FORME_TESTO = [("normale", 50), ("imbottito", 10), ("cdata", 5), ("cdata_misto", 3),
               ("cdata_vuoto", 1), ("vuoto", 3), ("auto", 3), ("spazi", 3), ("figlio", 3),
               ("figlio_primo", 2), ("commento", 1), ("altro_ns_prima", 3), ("doppio", 3)]


def pesata(rng, coppie):
    tot = sum(p for _, p in coppie)
    r = rng.random() * tot
    for v, p in coppie:
        r -= p
        if r < 0:
            return v
    return coppie[-1][0]


# ---------------------------------------------------------------------------
# Values: names, comments, times, coordinates

def cifre(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def nome_casuale(rng):
    scelte = [
        lambda: str(rng.randint(0, 40)),
        lambda: "0" * rng.randint(1, 3) + str(rng.randint(0, 99)),
        lambda: "0",
        lambda: cifre(rng, 25),
        lambda: "1" + cifre(rng, 24),
        lambda: "WPT" + str(rng.randint(0, 30)),
        lambda: "wpt0" + str(rng.randint(0, 30)),
        lambda: "Wpt" + str(rng.randint(0, 30)),
        lambda: "WPT" + cifre(rng, 25),
        lambda: rng.choice(["Wpt", "wpt", "WPT", "wpt 5", "wpt-3", "wpt+3", "WPT1a", "wptx",
                            "xwpt1", "wpt\t7", "wp7", "WPT00", "wpt 007"]),
        lambda: rng.choice(["+5", "-5", "1.5", "1e3", "4 2", "\u0663", "\u00b2", "wpt\u00b2",
                            "wpt\u0663", "\uff11\uff12", "WPT\uff11", "\u0967\u0968"]),
        lambda: rng.choice(["Rifugio Citt\u00e0", "Z\u00fcrich HB", "Col de l\u2019Iseran",
                            "\U0001F600 vetta", "\U0001F3D4\uFE0F", "a\x7fb", "tab\tdentro",
                            "riga\nnuova", "ritorno\rcarrello", 'q"uo\\te/slash', "<&>",
                            "\u0130stanbul", "\u017ftrasse", "\x85nel\x85", "\xa0nbsp\xa0",
                            "\u2003em\u2003", "\u200bzw", "\ufeffbom", "\u00e9t\u00e9",
                            "\U00010348 gotico", "\x9f\x80", "Fonte\u00a0", "A923",
                            "A99 und  13", "Erding Ab"]),
        lambda: "",
    ]
    pesi = [10, 5, 2, 3, 2, 8, 5, 4, 2, 8, 5, 12, 3]
    return pesata(rng, list(zip(scelte, pesi)))()


def commento_wpt(rng):
    return pesata(rng, [
        (lambda: "WPT" + str(rng.randint(0, 30)), 10),
        (lambda: "wpt" + str(rng.randint(0, 30)), 6),
        (lambda: "Wpt0" + str(rng.randint(0, 30)), 4),
        (lambda: "wpt", 3),
        (lambda: "WPT", 2),
        (lambda: "wpt 5", 2),
        (lambda: "wpt-3", 2),
        (lambda: "WPT" + cifre(rng, 25), 2),
        (lambda: rng.choice(["wpt\u00b2", "wpt\u0663", "WPT\uff11", "wptA", "wpt12x",
                             "wpt\t4", "WPT 12", "wpt\u00e8"]), 3),
        (lambda: "wpt" + rng.choice([" ", "  "]) + "X", 1),
    ])()


TESTI_ESOTICI = ["a\x7fb", "\x85", "x\x9fy", "riga\nnuova", "ritorno\rcarrello", "tab\tdentro",
                 'q"uo\\te/slash', "<&>", "\U0001F600 vetta", "\U00010348", "\u00e8\u00e9\u00ea",
                 "\u20ac 5", "\ufeff", "\ue000", "\u2028", "~ ", "\u0080"]


def commento_altro(rng):
    if rng.random() < 0.3:
        return rng.choice(TESTI_ESOTICI)
    return rng.choice(["123", "007", "hello", "xwpt1", "w p t", "waypoint 3", "\u0130wpt",
                       "Ponte", "curva a destra", "\u00e0 wpt", "wp", "0"])


def tempo_casuale(rng, i):
    if rng.random() < 0.05:
        return rng.choice(TESTI_ESOTICI)
    return rng.choice([
        "2021-05-%02dT10:%02d:%02dZ" % (rng.randint(1, 28), i % 60, rng.randint(0, 59)),
        "2019-01-01T00:00:00.000Z",
        "2020-02-29T23:59:59+01:00",
        "ieri alle 5",
        "t\u00e9mps",
    ])


def fmt_base(rng, x, stile):
    if stile == "repr":
        return repr(x)
    if stile == "fix5":
        return "%.5f" % x
    if stile == "fix6":
        return "%.6f" % x
    if stile == "fix7":
        return "%.7f" % x
    if stile == "fix8":
        return "%.8f" % x
    if stile == "exp":
        return "%.9e" % x
    if stile == "EXP":
        return ("%.7E" % x).replace("E+0", "E+").replace("E-0", "E-")
    if stile == "g":
        return "%.12g" % x
    return repr(x)


def decora_numero(rng, s, tags, attiva):
    """Optional harmless decorations of a valid coordinate text."""
    if not attiva:
        return s
    r = rng.random() * 2
    if r < 0.05 and s[:1] not in ("-", "+"):
        s = "+" + s
        tags.add("segno-piu")
    elif r < 0.08 and s[:1] in "0123456789." and s:
        s = "00" + s
        tags.add("zeri-iniziali")
    elif r < 0.1 and s[:1] == "-":
        s = "-00" + s[1:]
        tags.add("zeri-iniziali")
    if rng.random() < 0.05 and any(c in s for c in "0123456789"):
        c = next(c for c in s if c in "0123456789")
        s = s.replace(c, "&#%d;" % ord(c), 1)
        tags.add("riferimento-in-attributo")
    if rng.random() < 0.1:
        s = rng.choice([" ", "  ", "&#9;", "\n", "&#10;", "\t"]) + s + rng.choice(["", " ", "&#13;", "\t"])
        tags.add("spazi-attributo")
    return s


VALORI_STRANI = ["1e-320", "-1e-320", "4.9e-324", "1e300", "-1e300", "1.7976931348623157e308",
                 "95.5", "-123.25", "270", "-0", "-0.0", "0", ".5", "5.", "1E2", "+.5e+1",
                 "00045.5", "45.123456789012345678901234", "1e-5", "123456789012345678",
                 "1e16", "0.0001", "-180", "180", "360.0000001", "9e15", "2.5e-7"]


# ---------------------------------------------------------------------------
# Tracks

def genera_track(rng, tags):
    """Points as dicts with float positions; their texts are chosen later."""
    n = pesata(rng, [(0, 6), (1, 5), (2, 5), ("piccola", 14), ("grande", 70)])
    if n == "piccola":
        n = rng.randint(3, 10)
    elif n == "grande":
        n = rng.randint(11, 300)
    lat = rng.uniform(-70, 70)
    lon = rng.uniform(-179, 179)
    if rng.random() < 0.05:
        lat = rng.choice([89.9999, -89.9999, 0.0])
        tags.add("vicino-polo")
    if rng.random() < 0.05:
        lon = rng.choice([179.9999, -179.9999])
        tags.add("antimeridiano")
    punti = []
    rotta = rng.uniform(0, 360)
    modo = "normale"
    resto = 0
    for i in range(n):
        if resto <= 0:
            modo = pesata(rng, [("normale", 40), ("fitto", 30), ("ultrafitto", 8), ("doppio", 6),
                                ("nord_ovest", 5), ("salto", 3), ("fermo", 4)])
            resto = rng.randint(1, 40)
            if modo in ("fitto", "ultrafitto"):
                tags.add("tratto-fitto")
        resto -= 1
        if i > 0:
            if modo == "doppio":
                punti.append(dict(punti[-1]))
                tags.add("punti-doppi")
                continue
            if modo == "fermo":
                m = 0.0
            elif modo == "fitto":
                m = rng.uniform(0.1, 2.0)
            elif modo == "ultrafitto":
                m = rng.uniform(0.05, 1.2)
            elif modo == "salto":
                m = rng.uniform(1000, 50000)
            else:
                m = rng.uniform(2, 150)
            rotta += rng.uniform(-40, 40)
            if modo == "nord_ovest":
                lat += rng.uniform(3, 30) / M_PER_DEG
                lon -= rng.choice([1e-9, 3e-9, 5e-10, 1e-8])
                tags.add("rotta-quasi-nord")
            else:
                lat += m * math.cos(math.radians(rotta)) / M_PER_DEG
                c = math.cos(math.radians(lat))
                lon += m * math.sin(math.radians(rotta)) / (M_PER_DEG * (c if abs(c) > 1e-6 else 1e-6))
        punti.append({"latf": lat, "lonf": lon})
    return punti


def testi_coordinate(rng, punti, tags):
    stile = pesata(rng, [("repr", 30), ("fix6", 25), ("fix7", 15), ("fix5", 8), ("fix8", 5),
                         ("exp", 4), ("EXP", 3), ("g", 4), ("misto", 6)])
    for p in punti:
        if "lat" in p:
            continue
        st = stile
        if st == "misto":
            st = rng.choice(["repr", "fix6", "fix7", "exp", "EXP", "g"])
        p["lat"] = fmt_base(rng, p["latf"], st)
        p["lon"] = fmt_base(rng, p["lonf"], st)
    # copied points (duplicates) share texts: keep them identical
    for i in range(1, len(punti)):
        if punti[i]["latf"] == punti[i - 1]["latf"] and punti[i]["lonf"] == punti[i - 1]["lonf"]:
            punti[i]["lat"] = punti[i - 1]["lat"]
            punti[i]["lon"] = punti[i - 1]["lon"]


def inserisci_pareggio(rng, punti, tags):
    """Two consecutive points at exactly the same distance from a chosen position."""
    if len(punti) < 2:
        return None
    j = rng.randrange(len(punti) - 1)
    L = round(punti[j]["latf"] * 1024) / 1024
    C = round(punti[j]["lonf"] * 1024) / 1024
    d = 2.0 ** -rng.choice([12, 14, 16, 19])
    if rng.random() < 0.5:
        punti[j] = {"latf": L, "lonf": C - d, "lat": repr(L), "lon": repr(C - d)}
        punti[j + 1] = {"latf": L, "lonf": C + d, "lat": repr(L), "lon": repr(C + d)}
    else:
        punti[j] = {"latf": L, "lonf": C + d, "lat": repr(L), "lon": repr(C + d)}
        punti[j + 1] = {"latf": L, "lonf": C - d, "lat": repr(L), "lon": repr(C - d)}
    tags.add("pareggio-esatto")
    return (repr(L), repr(C), L, C)


def inserisci_anello(rng, punti, tags):
    """A later point equal to an earlier one: ties go to the lower index."""
    if len(punti) < 4:
        return
    a = rng.randrange(len(punti) // 2)
    b = rng.randrange(a + 2, len(punti))
    punti[b] = dict(punti[a])
    tags.add("anello")


def inserisci_antipodi(rng, punti, tags):
    """Points followed by their antipode, where rounding may take the formula's term past 1: a
    distance of half the circumference within ±90 and ±180, NaN beyond (longitudes past 180)."""
    if len(punti) < 2:
        return
    for _ in range(rng.randint(1, 12)):
        j = rng.randrange(len(punti) - 1)
        for _ in range(60):
            # look for a pair on which the formula gives NaN (rounding makes a > 1 and the
            # second longitude lies past 180)
            la = round(punti[j]["latf"] + rng.uniform(-0.01, 0.01), rng.choice([2, 4, 6, 12]))
            lo = round(punti[j]["lonf"], rng.choice([2, 4, 6, 12]))
            d = _distanza(la, lo, -la, lo + 180)
            if d != d:
                break
        punti[j] = {"latf": la, "lonf": lo, "lat": repr(la), "lon": repr(lo)}
        punti[j + 1] = {"latf": -la, "lonf": lo + 180, "lat": repr(-la), "lon": repr(lo + 180)}
    tags.add("antipodi")


def _distanza(lat1, lon1, lat2, lon2):
    # the reference's own formula, only to build inputs that sit exactly on a threshold
    if QUI not in sys.path:
        sys.path.insert(0, QUI)
    import riferimento
    return riferimento.distanza(lat1, lon1, lat2, lon2)


_DELTA = {}


def delta_esatto(metri):
    """Latitude step from the equator whose distance is exactly `metri` (or the nearest above)."""
    if metri not in _DELTA:
        lo, hi = 0.0, 1e-3
        while True:
            mid = (lo + hi) / 2
            if mid in (lo, hi):
                break
            if _distanza(0.0, 0.0, mid, 0.0) < metri:
                lo = mid
            else:
                hi = mid
        _DELTA[metri] = hi
    return _DELTA[metri]


def track_confine(rng, tags):
    """A track along the equator with steps of exactly 0.55, 1.0 and 1.1 m.

    Exercises the comparisons at the thresholds: a point exactly 1.1 m from
    the last kept point, a point exactly 1.1 m before a locked point, and a
    last waypoint whose nearest point has a predecessor exactly 1.0 m away.
    Returns the points and the indices meant for waypoints, in track order.
    """
    d055, d10, d11 = delta_esatto(0.55), delta_esatto(1.0), delta_esatto(1.1)
    L = rng.choice([0.0, 9.5, -73.25, 120.0, 45.125])
    punti = []
    speciali = []

    def p(lat, lon):
        punti.append({"latf": lat, "lonf": lon, "lat": repr(lat), "lon": repr(lon)})

    def avanti(lon, n):
        lat = punti[-1]["latf"]
        for _ in range(n):
            lat += rng.choice([0.3, 0.6, 0.9, 1.5, 4.0, 20.0]) / M_PER_DEG
            p(lat, lon)

    if rng.random() < 0.5:
        p(-2e-5, L)
    p(d10, L)
    p(0.0, L)
    speciali.append(len(punti) - 1)          # first waypoint
    p(d055, L)                                # dropped: 0.55 m from both neighbours
    p(d11, L)                                 # exactly 1.1 m from the last kept point
    avanti(L, rng.randint(0, 6))
    L2 = L + 0.001
    p(-2e-5, L2)
    p(0.0, L2)                                # exactly 1.1 m before a locked point
    p(d11, L2)
    speciali.append(len(punti) - 1)
    avanti(L2, rng.randint(0, 6))
    L3 = L + 0.002
    p(d10, L3)
    p(0.0, L3)                                # last waypoint: predecessor exactly 1.0 m away
    speciali.append(len(punti) - 1)
    if rng.random() < 0.6:
        avanti(L3, rng.randint(1, 5))
    scelta = rng.random()
    if scelta < 0.15:
        speciali = [speciali[0]]               # one waypoint: the cut becomes empty
    elif scelta < 0.3:
        speciali = [speciali[2], speciali[2]]  # both ends on one point
    elif scelta < 0.45:
        speciali = speciali[:2]
    tags.add("soglie-esatte")
    return punti, speciali


def inserisci_strani(rng, punti, tags):
    k = rng.randint(1, max(1, len(punti) // 10))
    for _ in range(k):
        if not punti:
            return
        p = punti[rng.randrange(len(punti))]
        chi = rng.choice(["lat", "lon", "entrambi"])
        if chi in ("lat", "entrambi"):
            p["lat"] = rng.choice(VALORI_STRANI)
            p["latf"] = float(p["lat"])
        if chi in ("lon", "entrambi"):
            p["lon"] = rng.choice(VALORI_STRANI)
            p["lonf"] = float(p["lon"])
    tags.add("coordinate-strane")


# ---------------------------------------------------------------------------
# Waypoint positions

def posizioni_waypoint(rng, punti, k, tags, pareggio):
    pos = []
    ordinati = rng.random() < 0.5
    for _ in range(k):
        r = rng.random()
        if punti and r < 0.55:
            p = punti[rng.randrange(len(punti))]
            pos.append((p["lat"], p["lon"], p["latf"], p["lonf"]))
        elif punti and r < 0.85:
            p = punti[rng.randrange(len(punti))]
            m = rng.uniform(0.1, 8)
            lat = p["latf"] + rng.uniform(-m, m) / M_PER_DEG
            lon = p["lonf"] + rng.uniform(-m, m) / M_PER_DEG
            st = rng.choice(["repr", "fix6", "fix7", "exp"])
            pos.append((fmt_base(rng, lat, st), fmt_base(rng, lon, st), lat, lon))
        elif pareggio and r < 0.93:
            pos.append(pareggio)
        else:
            lat = rng.uniform(-89, 89)
            lon = rng.uniform(-179, 179)
            st = rng.choice(["repr", "fix6", "g"])
            pos.append((fmt_base(rng, lat, st), fmt_base(rng, lon, st), lat, lon))
    if pareggio and all(p is not pareggio for p in pos):
        pos[rng.randrange(len(pos))] = pareggio
    if len(pos) > 1 and rng.random() < 0.3:
        # two waypoints on the same position
        a, b = rng.sample(range(len(pos)), 2)
        pos[b] = pos[a]
        tags.add("waypoint-stesso-punto")
    if ordinati and punti:
        def vicino(pp):
            best, bi = None, 0
            for i, q in enumerate(punti):
                d = abs(q["latf"] - pp[2]) + abs(q["lonf"] - pp[3])
                if best is None or d < best:
                    best, bi = d, i
            return bi
        pos.sort(key=vicino)
        if rng.random() < 0.3:
            pos.reverse()
            tags.add("waypoint-invertiti")
    else:
        rng.shuffle(pos)
        tags.add("waypoint-disordinati")
    return pos


# ---------------------------------------------------------------------------
# Companion .wpt files

BYTE_NON_VALIDI = [b"\xff", b"\xfe", b"\xc3", b"\xe2\x82", b"\xed\xa0\x80", b"\xc0\xaf",
                   b"\xf8\x88\x80\x80\x80", b"\x80", b"\xbf\xbf", b"\xf4\x90\x80\x80", b"\xe0\x80"]


def coord_wpt(rng, v, lat, tags):
    pos, neg = ("N", "S") if lat else ("E", rng.choice(["W", "O"]))
    a = abs(v)
    f = rng.choice(["%.6f", "%.5f", "%.7f", "%.4f"])
    forma = pesata(rng, [("lettera", 50), ("minuscola", 8), ("segno", 8), ("grado", 6),
                         ("prefisso", 4), ("doppio_segno", 3), ("gradi_minuti", 2),
                         ("doppia_lettera", 3), ("rumore", 3), ("punto", 3)])
    if forma != "lettera":
        tags.add("coord-wpt-" + forma)
    if forma == "lettera":
        return (f % a) + (pos if v >= 0 else neg)
    if forma == "minuscola":
        return (f % a) + (pos if v >= 0 else neg).lower()
    if forma == "segno":
        return f % v
    if forma == "grado":
        return (f % a) + "\u00b0" + (pos if v >= 0 else neg)
    if forma == "prefisso":
        return (pos if v >= 0 else neg) + (f % a)
    if forma == "doppio_segno":
        return "-" + (f % a) + neg
    if forma == "gradi_minuti":
        return "%d\u00b0%02d'%s" % (int(a), int((a % 1) * 60), pos if v >= 0 else neg)
    if forma == "doppia_lettera":
        return (f % a) + rng.choice(["NE", "SW", "EN", "ON", "WS"])
    if forma == "rumore":
        return (f % a) + rng.choice(["X", "#", "\u00ba", "''"]) + (pos if v >= 0 else neg)
    return rng.choice([".5", "5.", ".5n", "5.E", "0045.50N", "009.5e"])


RIGHE_DA_SALTARE = [
    "G  WGS 84", "U  1", "U 0", "z  WGS 84", "R 16711680, _Track", "",
    "w Waypoint,4,0,0,0,0,1,7,0,0", "W", "W ", "W  corto A 45.1N",
    "w  minuscola A 45.1N 9.1E 27-MAR-62", "W\tTab A 45.1N 9.1E 27-MAR-62",
    "W  punti A 12.3.4N 9.1E 27-MAR-62", "W  meno A - 9.1E 27-MAR-62",
    "W  punto A . 9.1E", "W  trattino A 45-5N 9.1E", "W  vuoto A N E 27-MAR-62",
    "W  lettere A abcN 9.1E", "WW  doppia A 45.1N 9.1E", "X  altro A 45.1N 9.1E",
    "$FormatGEO", "TP01    N 46 39 33.82    E 008 03 12.97   2175  First",
    "W  meno2 A 4-5N 9.1E", "W  punti2 A 45.1N 9..1E",
]


def file_wpt(rng, punti, valido, tags):
    righe = []
    for h in rng.sample(RIGHE_DA_SALTARE[:7], rng.randint(0, 4)):
        righe.append(h)
    n = rng.randint(1, 15) if valido else 0
    for _ in range(n):
        p = punti[rng.randrange(len(punti))] if punti else None
        if p and abs(p["latf"]) < 1e6 and abs(p["lonf"]) < 1e6 and rng.random() < 0.8:
            lat = p["latf"] + rng.uniform(-3, 3) / M_PER_DEG
            lon = p["lonf"] + rng.uniform(-3, 3) / M_PER_DEG
        else:
            lat = rng.uniform(-80, 80)
            lon = rng.uniform(-179, 179)
        nome = rng.choice([str(rng.randint(0, 30)), "WPT%d" % rng.randint(0, 30),
                           "wpt0%d" % rng.randint(0, 9), "Wpt", "START", "Cabane_de_Tracuit",
                           "Citt\u00e0", "\U0001F600", cifre(rng, 25), "007", "wpt-3",
                           "TP%02d" % rng.randint(0, 30), "Fonte" + "\u00e8" * 2])
        sep = rng.choice(["  ", " ", " ", " \t", "   "])
        if rng.random() < 0.05:
            sep = rng.choice(["\x0c", "\x0b", "\x1f", "\x85", "\xa0", "\u2028", "\u3000"])
            tags.add("spazi-unicode-wpt")
        campi = ["W", nome, "A", coord_wpt(rng, lat, True, tags), coord_wpt(rng, lon, False, tags)]
        if AMBIGUI and rng.random() < 0.1:
            # a coordinate too large for a double, or a letter whose upper case is S
            campi[rng.choice([3, 4])] = rng.choice(["1" + "0" * 400 + "N", "9" * 320 + ".5E",
                                                     "45.5\u017f", "45.5\u00df", "9.5\ufb06"])
            tags.add("ambiguo-coord-wpt")
        campi += rng.choice([["27-MAR-62", "00:00:00", "-9999"], ["27-MAR-62", "00:00:00", "0.000000"],
                             [], ["x"]])
        riga = campi[0] + " " + sep.join(campi[1:]) if sep != " \t" else "W " + " \t".join(campi[1:])
        if rng.random() < 0.1:
            riga = rng.choice(["  ", "\t", " \t "]) + riga + rng.choice(["", "  ", "\t"])
        righe.append(riga)
        if rng.random() < 0.3:
            righe.append("w Waypoint,4,0,0,0,0,1,7,0,0")
    # lines that must be skipped, scattered
    for _ in range(rng.randint(0 if valido else 1, 4)):
        righe.insert(rng.randint(0, len(righe)), rng.choice(RIGHE_DA_SALTARE))
    fine = pesata(rng, [("\n", 50), ("\r\n", 30), ("\r", 10), ("misto", 10)])
    if fine != "\n":
        tags.add("fine-riga-" + {"\r\n": "crlf", "\r": "cr", "misto": "mista"}[fine])
    out = bytearray()
    if rng.random() < 0.3:
        out += b"\xef\xbb\xbf"
        tags.add("bom-wpt")
        # a waypoint line right after the mark
        prime = [i for i, r in enumerate(righe) if r.startswith("W ")]
        if prime and rng.random() < 0.6:
            righe.insert(0, righe.pop(prime[0]))
    sporco = rng.random() < 0.25
    if sporco:
        tags.add("byte-non-validi")
    for i, r in enumerate(righe):
        for ch in r:
            if sporco and rng.random() < 0.03:
                out += rng.choice(BYTE_NON_VALIDI)
            out += ch.encode("utf-8")
        if i < len(righe) - 1 or rng.random() < 0.7:
            out += (rng.choice(["\n", "\r\n", "\r"]) if fine == "misto" else fine).encode()
    return bytes(out)


# ---------------------------------------------------------------------------
# GPX documents

MALFORMATI_ATTR = ["abc", "nan", "NaN", "inf", "-Infinity", "1e400", "-1e400", "", " ", "1,5",
                   "0x1p3", "1_0", "\u0661\u0662", "1e", "e5", ".", "+-1", "1.2.3", "1 2",
                   "\uff11", "--1", "1e+", "45.0N", "1d0", "١"]


def genera_gpx(rng, tipo, tags):
    """Returns the bytes of the GPX file and its track points (used for companion files)."""
    codifica = pesata(rng, [("utf8", 88), ("latin1", 6), ("utf16", 4), ("cp1252", 2)])
    latin1 = codifica in ("latin1", "cp1252")
    if codifica != "utf8":
        tags.add("codifica-" + codifica)
    opz = {k: rng.random() < p for k, p in (("cdata_vuoto", 0.1), ("commento", 0.1),
                                            ("figli", 0.35), ("imbottito", 0.4),
                                            ("spazi_unicode", 0.15), ("decora", 0.3),
                                            ("estensioni", 0.4), ("doctype", 0.03),
                                            ("annidati", 0.05))}
    x = Xml(rng, latin1, opz)
    stile_ns = pesata(rng, [("gpx11", 45), ("nessuno", 20), ("gpx10", 8), ("prefisso", 10),
                            ("prefisso_e_default", 4), ("radice_altra", 4), ("radice_wpt", 2),
                            ("prefisso_senza_default", 3 if tipo != "malformato" else 0),
                            ("ns_interno", 2 if tipo != "malformato" else 0)])
    tags.add("ns-" + stile_ns)
    pref = "g:" if stile_ns == "prefisso" else ""

    def q(nome):
        return pref + nome

    # track
    speciali = None
    if tipo in ("wpt", "cmt", "wpt_cmt") and rng.random() < 0.1:
        punti, speciali = track_confine(rng, tags)
    else:
        punti = genera_track(rng, tags) if tipo not in ("solo_wpt", "vuoto") else []
    pareggio = None
    if speciali is None:
        if punti and rng.random() < 0.15:
            pareggio = inserisci_pareggio(rng, punti, tags)
        if punti and rng.random() < 0.1:
            inserisci_anello(rng, punti, tags)
        if punti and rng.random() < 0.06:
            inserisci_antipodi(rng, punti, tags)
        testi_coordinate(rng, punti, tags)
        if punti and rng.random() < 0.12:
            inserisci_strani(rng, punti, tags)

    # waypoints
    wpt = []
    if tipo in ("wpt", "wpt_cmt", "solo_wpt") and speciali is not None:
        for i in speciali:
            q_ = punti[i]
            wpt.append({"pos": (q_["lat"], q_["lon"], q_["latf"], q_["lonf"]), "nome": nome_casuale(rng)})
        if rng.random() < 0.3:
            rng.shuffle(wpt)
    elif tipo in ("wpt", "wpt_cmt", "solo_wpt"):
        k = rng.randint(1, 20)
        for pos in posizioni_waypoint(rng, punti, k, tags, pareggio):
            wpt.append({"pos": pos, "nome": nome_casuale(rng)})
        if tipo == "solo_wpt" and rng.random() < 0.2:
            for w in wpt:
                if rng.random() < 0.3:
                    s = rng.choice(VALORI_STRANI)
                    w["pos"] = (s, w["pos"][1], float(s), w["pos"][3])
            tags.add("coordinate-strane")

    # comments on track points
    if tipo in ("cmt", "wpt_cmt") and speciali is not None:
        for i in speciali:
            punti[i]["cmt"] = "WPT%d" % rng.randint(0, 9)
    elif tipo in ("cmt", "wpt_cmt"):
        k = rng.randint(1, min(20, len(punti))) if punti else 0
        for i in rng.sample(range(len(punti)), k):
            punti[i]["cmt"] = commento_wpt(rng)
    for p in punti:
        if "cmt" not in p and rng.random() < 0.05:
            p["cmt"] = commento_altro(rng)
        if rng.random() < 0.5:
            p["time"] = tempo_casuale(rng, 0)

    # one malformation
    difetto = None
    if tipo == "malformato":
        difetto = pesata(rng, [("attr_trkpt", 30), ("attr_wpt", 15), ("manca_lon_wpt", 10),
                               ("manca_lat_trkpt", 5), ("troncato", 15), ("tag_sbagliato", 8),
                               ("entita", 5), ("due_radici", 4), ("vuoto", 3), ("carattere", 3),
                               ("testo_prima", 2)])
        tags.add("difetto-" + difetto)
        if difetto in ("attr_trkpt", "manca_lat_trkpt") and not punti:
            punti = [{"latf": 45.0, "lonf": 9.0, "lat": "45.0", "lon": "9.0"}]
        if difetto in ("attr_wpt", "manca_lon_wpt") and not wpt:
            wpt = [{"pos": ("45.0", "9.0", 45.0, 9.0), "nome": "1"}]
        if difetto == "attr_trkpt":
            p = punti[rng.randrange(len(punti))]
            p[rng.choice(["lat", "lon"])] = rng.choice(MALFORMATI_ATTR)
        elif difetto == "manca_lat_trkpt":
            punti[rng.randrange(len(punti))]["manca"] = "lat"
        elif difetto == "attr_wpt":
            w = wpt[rng.randrange(len(wpt))]
            w["pos"] = (rng.choice(MALFORMATI_ATTR), w["pos"][1], 0.0, 0.0)
        elif difetto == "manca_lon_wpt":
            wpt[rng.randrange(len(wpt))]["manca"] = "lon"

    # serialise
    righe = []
    if difetto == "testo_prima":
        righe.append("testo prima")
    decl = pesata(rng, [("utf8", 55), ("nessuna", 25), ("semplice", 10), ("standalone", 5)])
    if codifica == "latin1":
        righe.append('<?xml version="1.0" encoding="ISO-8859-1"?>')
    elif codifica == "cp1252":
        righe.append('<?xml version="1.0" encoding="windows-1252"?>')
    elif codifica == "utf16":
        righe.append('<?xml version="1.0" encoding="UTF-16"?>')
    elif decl == "utf8":
        righe.append('<?xml version="1.0" encoding="%s"?>' % rng.choice(["UTF-8", "utf-8"]))
    elif decl == "semplice":
        righe.append('<?xml version="1.0"?>')
    elif decl == "standalone":
        righe.append("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>")
    if rng.random() < 0.1:
        righe.append("<!-- creato da un programma di prova -->")
    if opz["doctype"]:
        righe.append('<!DOCTYPE gpx [\n  <!ENTITY rif "Rifugio &#233;">\n]>')
        tags.add("doctype-entita")

    ext_decl = ' xmlns:ext="%s" xmlns:gpxtpx="%s"' % (NS_EXT, NS_TPX)
    ns_radice = {"gpx11": NS_GPX11, "gpx10": NS_GPX10, "prefisso": NS_GPX11,
                 "prefisso_e_default": NS_GPX11, "radice_altra": NS_GPX11,
                 "radice_wpt": NS_GPX11}.get(stile_ns)
    attr_radice = ' version="1.1" creator="gpxnotes prova"'
    if stile_ns == "gpx11":
        radice = "gpx"
        apri = '<gpx xmlns="%s"%s%s>' % (NS_GPX11, attr_radice, ext_decl)
    elif stile_ns == "gpx10":
        radice = "gpx"
        apri = '<gpx xmlns="%s" version="1.0"%s>' % (NS_GPX10, ext_decl)
    elif stile_ns == "nessuno":
        radice = "gpx"
        apri = "<gpx%s%s>" % (attr_radice, ext_decl)
    elif stile_ns == "prefisso":
        radice = "g:gpx"
        apri = '<g:gpx xmlns:g="%s"%s%s>' % (NS_GPX11, attr_radice, ext_decl)
    elif stile_ns == "prefisso_e_default":
        radice = "g:gpx"
        apri = '<g:gpx xmlns:g="%s" xmlns="%s"%s>' % (NS_GPX11, NS_GPX11, ext_decl)
    elif stile_ns == "prefisso_senza_default":
        radice = "g:gpx"
        apri = '<g:gpx xmlns:g="%s"%s>' % (NS_GPX11, ext_decl)
    elif stile_ns == "radice_altra":
        radice = rng.choice(["GPX", "traccia", "foo"])
        apri = '<%s xmlns="%s"%s>' % (radice, NS_GPX11, ext_decl)
    elif stile_ns == "radice_wpt":
        radice = rng.choice(["wpt", "trkpt"])
        apri = '<%s xmlns="%s" lat="1.0" lon="2.0"%s>' % (radice, NS_GPX11, ext_decl)
    else:  # ns_interno: no namespace on the root, GPX namespace declared further down
        radice = "gpx"
        apri = "<gpx%s>" % ext_decl
    righe.append(apri)
    if rng.random() < 0.3:
        righe.append("  <%s><%s>metadati</%s><%s>2020-01-01T00:00:00Z</%s></%s>"
                     % (q("metadata"), q("name"), q("name"), q("time"), q("time"), q("metadata")))

    def apri_coord(p, lat_s, lon_s, manca=None):
        parti = []
        if manca != "lat":
            parti.append(("lat", lat_s))
        if manca != "lon":
            parti.append(("lon", lon_s))
        if rng.random() < 0.2:
            parti.reverse()
        if opz["estensioni"] and rng.random() < 0.1:
            parti.append(("ext:lat", "nonumero"))
        ap = '"' if rng.random() < 0.9 else "'"
        out = []
        for k, v in parti:
            if k in ("lat", "lon") and v in MALFORMATI_ATTR:
                vv = x.attr(v)
            elif k in ("lat", "lon"):
                vv = decora_numero(rng, v, tags, opz["decora"])
            else:
                vv = v
            out.append(' %s=%s%s%s' % (k, ap, vv.replace(ap, "&quot;" if ap == '"' else "&apos;"), ap))
        return "".join(out)

    def wpt_xml(w, dentro_ns=True):
        lat_s, lon_s = w["pos"][0], w["pos"][1]
        figli = []
        if rng.random() < 0.3:
            figli.append("<%s>%d</%s>" % (q("ele"), rng.randint(0, 3000), q("ele")))
        if rng.random() < 0.2:
            figli.append(elemento_testo(x, q, "time", tempo_casuale(rng, 1), "normale", tags))
        if w["nome"] is not None:
            forma = pesata(rng, FORME_TESTO + [("assente", 5)])
            if w["nome"] == "" and forma == "normale":
                forma = rng.choice(["assente", "vuoto", "auto", "spazi", "normale"])
            figli.append(elemento_testo(x, q, "name", w["nome"], forma, tags))
        if rng.random() < 0.2:
            figli.append(elemento_testo(x, q, "cmt", rng.choice(["WPT3", "nota", w["nome"]]), "normale", tags))
        if opz["estensioni"] and rng.random() < 0.2:
            figli.append('<%s><ext:wpt lat="abc"><ext:name>finto</ext:name></ext:wpt></%s>'
                         % (q("extensions"), q("extensions")))
            tags.add("estensione-altro-ns")
        if rng.random() < 0.2:
            rng.shuffle(figli)
        return "<%s%s>%s</%s>" % (q("wpt"), apri_coord(None, lat_s, lon_s, w.get("manca")),
                                  "".join(figli), q("wpt"))

    def trkpt_xml(p, elemento="trkpt"):
        figli = []
        if rng.random() < 0.3:
            figli.append("<%s>%d.%d</%s>" % (q("ele"), rng.randint(0, 3000), rng.randint(0, 9), q("ele")))
        if "time" in p or rng.random() < 0.05:
            forma = pesata(rng, FORME_TESTO)
            figli.append(elemento_testo(x, q, "time", p.get("time", "2020-01-01T00:00:00Z"), forma, tags))
        if "cmt" in p:
            forma = pesata(rng, FORME_TESTO)
            figli.append(elemento_testo(x, q, "cmt", p["cmt"], forma, tags))
        elif rng.random() < 0.03:
            figli.append(elemento_testo(x, q, "cmt", "", rng.choice(["vuoto", "auto", "spazi"]), tags))
        if opz["doctype"] and rng.random() < 0.3:
            figli = [f for f in figli if "time>" not in f]
            figli.append("<%s>&rif; %d</%s>" % (q("time"), rng.randint(0, 9), q("time")))
        if opz["annidati"] and rng.random() < 0.1:
            figli.append('<%s><%s lat="%s" lon="%s"><%s>WPT77</%s></%s></%s>'
                         % (q("extensions"), q("trkpt"), p["lat"], p["lon"], q("cmt"), q("cmt"),
                            q("trkpt"), q("extensions")))
            tags.add("trkpt-annidato")
        if opz["estensioni"] and rng.random() < 0.1:
            figli.append('<%s><gpxtpx:TrackPointExtension><gpxtpx:hr>120</gpxtpx:hr>'
                         '</gpxtpx:TrackPointExtension><ext:trkpt lat="abc" lon="9"><ext:cmt>WPT9</ext:cmt>'
                         '</ext:trkpt></%s>' % (q("extensions"), q("extensions")))
            tags.add("estensione-altro-ns")
        if rng.random() < 0.1:
            rng.shuffle(figli)
        nome_el, extra = q(elemento), ""
        if opz["annidati"] and ns_radice and rng.random() < 0.1:
            nome_el, extra = "h:trkpt", ' xmlns:h="%s"' % ns_radice   # same namespace, other prefix
            tags.add("prefisso-alias")
        elif opz["annidati"] and ns_radice and pref == "" and rng.random() < 0.05:
            extra = ' xmlns="%s"' % (NS_GPX10 if ns_radice == NS_GPX11 else NS_GPX11)
            tags.add("trkpt-altro-ns")
        return "<%s%s%s>%s</%s>" % (nome_el, extra, apri_coord(p, p["lat"], p["lon"], p.get("manca")),
                                    "".join(figli), nome_el)

    def sep():
        return rng.choice(["\n", "\n  ", "", " ", "\r\n", "\n\t"])

    dove_wpt = rng.choice(["prima", "prima", "dopo", "mezzo"])
    blocchi_wpt = [wpt_xml(w) for w in wpt]
    if dove_wpt == "prima":
        righe.extend("  " + b for b in blocchi_wpt)
        blocchi_wpt = []
    if rng.random() < 0.1:
        righe.append("  <%s><%s>rotta</%s><%s lat=\"1\" lon=\"2\"><%s>WPT4</%s></%s></%s>"
                     % (q("rte"), q("name"), q("name"), q("rtept"), q("cmt"), q("cmt"), q("rtept"), q("rte")))
    # split points into tracks and segments
    ntrk = rng.choice([1, 1, 1, 2, 3])
    tagli = sorted(rng.randint(0, len(punti)) for _ in range(ntrk - 1))
    gruppi = []
    prec = 0
    for t in tagli + [len(punti)]:
        gruppi.append(punti[prec:t])
        prec = t
    if ntrk > 1:
        tags.add("piu-tracce")
    ns_interno = stile_ns == "ns_interno"
    # Sometimes the points are routes instead of tracks: a file without trkpt reads its
    # rtept as the track.
    come_rotte = rng.random() < 0.08
    if come_rotte:
        tags.add("solo-rotte")
    for gi, g in enumerate(gruppi):
        if not g and rng.random() < 0.5:
            continue
        if come_rotte:
            righe.append("  <%s><%s>rotta %d</%s>" % (q("rte"), q("name"), gi, q("name"))
                         + sep().join(trkpt_xml(p, "rtept") for p in g) + "</%s>" % q("rte"))
            if dove_wpt == "mezzo" and blocchi_wpt:
                righe.append("  " + blocchi_wpt.pop(0))
            continue
        apri_trk = "<%s%s>" % (q("trk"), ' xmlns="%s"' % NS_GPX11 if ns_interno else "")
        righe.append("  " + apri_trk + "<%s>traccia %d</%s>" % (q("name"), gi, q("name")))
        nseg = rng.choice([1, 1, 2, 3])
        if nseg > 1:
            tags.add("piu-segmenti")
        tagli2 = sorted(rng.randint(0, len(g)) for _ in range(nseg - 1))
        prec2 = 0
        for t in tagli2 + [len(g)]:
            seg = g[prec2:t]
            prec2 = t
            righe.append("    <%s>" % q("trkseg") + sep().join(trkpt_xml(p) for p in seg) + "</%s>" % q("trkseg"))
        righe.append("  </%s>" % q("trk"))
        if dove_wpt == "mezzo" and blocchi_wpt:
            righe.append("  " + blocchi_wpt.pop(0))
    righe.extend("  " + b for b in blocchi_wpt)
    if rng.random() < 0.05 and stile_ns in ("gpx11", "nessuno", "prefisso"):
        # a wpt nested deeper, still in the document's namespace
        righe.append("  <%s><%s lat=\"%s\" lon=\"%s\"><%s>profondo</%s></%s></%s>"
                     % (q("extensions"), q("wpt"), "44.5", "8.25", q("name"), q("name"), q("wpt"), q("extensions")))
        tags.add("wpt-profondo")
    if difetto == "tag_sbagliato":
        righe.append("  <%s><%s></%s>" % (q("trk"), q("trkseg"), q("trk")))
    if difetto == "entita":
        righe.append("  <%s>&nonesiste;</%s>" % (q("desc"), q("desc")))
    if difetto == "carattere":
        righe.append("  <%s>a&#x1;b</%s>" % (q("desc"), q("desc")))
    righe.append("</%s>" % radice)
    if difetto == "due_radici":
        righe.append("<%s></%s>" % (radice, radice))
    testo = "\n".join(righe) + rng.choice(["\n", "", "\n\n", "\r\n"])
    if difetto == "troncato":
        testo = testo[:rng.randint(0, testo.rfind("</%s>" % radice))]
    if codifica == "latin1":
        dati = testo.encode("latin-1", errors="xmlcharrefreplace")
    elif codifica == "cp1252":
        dati = testo.encode("cp1252", errors="xmlcharrefreplace")
    elif codifica == "utf16":
        if rng.random() < 0.5:
            dati = testo.encode("utf-16")  # with its byte-order mark
        else:
            dati = b"\xfe\xff" + testo.encode("utf-16-be")
    else:
        dati = testo.encode("utf-8")
        if rng.random() < 0.05:
            dati = b"\xef\xbb\xbf" + dati
            tags.add("bom-gpx")
    if difetto == "vuoto":
        dati = rng.choice([b"", b"\n", b"<?xml version=\"1.0\"?>\n"])
    return dati, punti


# ---------------------------------------------------------------------------
# Cases

NOMI_GPX = [("day.gpx", 40), ("Day.gpx", 6), ("a.b.gpx", 6), ("giro citt\u00e0.gpx", 4),
            ("\U0001F600.gpx", 2), (".nascosto.gpx", 3), ("a..gpx", 2), ("TRACK.GPX", 3),
            ("x.gpx.gpx", 2), ("senza_estensione", 2), ("con spazio.gpx", 3), ("\u00c9t\u00e9.gpx", 2),
            ("ctrl\x08\x0c\x01.gpx", 1), ("tab\tnome.gpx", 1), ('q"uo\\te.gpx', 1), ("\x7f.gpx", 1),
            ("a\u2028b.gpx", 1), ("\U00010348.gpx", 1)]


def genera_caso(seed, indice):
    rng = random.Random("gpxnotes:%s:%d" % (seed, indice))
    tags = set()
    tipo = pesata(rng, [("wpt", 30), ("wpt_cmt", 8), ("cmt", 18), ("solo_wpt", 6),
                        ("compagno", 20), ("vuoto", 4), ("malformato", 8), ("senza_compagno", 6)])
    tags.add("tipo-" + tipo)
    nome = pesata(rng, NOMI_GPX)
    forma_arg = pesata(rng, [("", 70), ("./", 15), ("sub/", 15)])
    dati, punti = genera_gpx(rng, "wpt" if tipo == "wpt" else tipo, tags)
    file = [(forma_arg + nome, dati)]
    if forma_arg == "sub/" and rng.random() < 0.3:
        file.insert(0, ("fuori.wpt", file_wpt(rng, punti, True, tags)))
        tags.add("wpt-fuori-cartella")
    cartella = forma_arg
    titolo = os.path.splitext(nome)[0]

    compagni = []
    if tipo in ("compagno", "vuoto") or (tipo not in ("senza_compagno",) and rng.random() < 0.08):
        modo = pesata(rng, [("uno", 45), ("uno_non_valido", 10), ("due_uno_coincide", 15),
                            ("due_nessuno_coincide", 10), ("tre", 6), ("maiuscolo", 8),
                            ("coincide_non_ascii", 3), ("punto_wpt", 3)])
        tags.add("compagno-" + modo)
        altri = ["altro.wpt", "zeta.wpt", "Alfa.wpt", "percorso.wpt", "b.WPT", "Citt\u00e0.wpt"]
        if modo == "uno":
            compagni = [(rng.choice([titolo + ".wpt", "qualsiasi.wpt", titolo.upper() + ".wpt"]), True)]
        elif modo == "uno_non_valido":
            compagni = [(rng.choice([titolo + ".wpt", "vuoto.wpt"]), False)]
        elif modo == "due_uno_coincide":
            varianti = [titolo.upper() + ".wpt", titolo.lower() + ".WPT", titolo.swapcase() + ".Wpt", titolo + ".wpt"]
            coinc = (rng.choice(varianti), rng.random() < 0.85)
            alt = (rng.choice(altri), rng.random() < 0.7)
            compagni = [alt, coinc] if rng.random() < 0.6 else [coinc, alt]
        elif modo == "due_nessuno_coincide":
            compagni = [(n, rng.random() < 0.7) for n in rng.sample(altri, 2)]
        elif modo == "tre":
            compagni = [(n, rng.random() < 0.7) for n in rng.sample(altri, 2)]
            compagni.insert(rng.randint(0, 2), (titolo + rng.choice([".wpt", ".WPT"]), rng.random() < 0.7))
        elif modo == "maiuscolo":
            compagni = [(rng.choice(["DATI.WPT", titolo + ".WPT"]), True)]
            if rng.random() < 0.5:
                compagni.append((rng.choice(altri), True))
        elif modo == "coincide_non_ascii":
            compagni = [("altro.wpt", True), (titolo.upper() + ".wpt", True)]
            if any(ord(c) > 127 for c in titolo):
                tags.add("confronto-non-ascii")
        elif modo == "punto_wpt":
            compagni = [(".wpt", True)]
            if rng.random() < 0.5:
                compagni.append(("zz.wpt", True))
        # names that only look like companion files
        visti = set()
        for n, valido in compagni:
            if n in visti:
                continue
            visti.add(n)
            file.append((cartella + n, file_wpt(rng, punti, valido, tags)))
    if rng.random() < 0.15:
        for n in rng.sample(["day.wpt.txt", "daywpt", "day.wptx", "note.txt", "wpt", "altro.gpx"], 2):
            file.append((cartella + n, b"W  1 A 45.0N 9.0E\n"))
        tags.add("file-esca")
    if rng.random() < 0.1:
        file.append((cartella + "ORIG" + titolo + ".json", b"vecchio contenuto\n"))
        tags.add("json-esistente")
    if rng.random() < 0.3:
        rng.shuffle(file)
    return {"nome": "caso %s/%d" % (seed, indice), "file": file, "arg": forma_arg + nome,
            "tags": sorted(tags)}


# Companion names whose lower case needs Unicode's full mapping and its context: final
# sigma, the Kelvin sign, a dotted capital I, titlecase digraphs, scripts beyond Latin,
# Greek and Cyrillic, a character beyond U+FFFF. Each beside other .wpt files.
COMPAGNI_UNICODE = [
    ("\u039f\u0394\u039f\u03a3.gpx", ["\u03bf\u03b4\u03bf\u03c3.wpt", "\u03bf\u03b4\u03bf\u03c2.wpt", "altro.wpt"]),
    ("\u03a3\u039f\u03a6\u039f\u03a3 \u039f\u0394\u039f\u03a3.gpx",
     ["\u03c3\u03bf\u03c6\u03bf\u03c3 \u03bf\u03b4\u03bf\u03c3.wpt", "\u03c3\u03bf\u03c6\u03bf\u03c2 \u03bf\u03b4\u03bf\u03c2.wpt"]),
    ("\u1ea2nh.gpx", ["anh.wpt", "\u1ea3nh.wpt", "altro.wpt"]),
    ("\u212a2.gpx", ["k3.wpt", "k2.wpt"]),
    ("K2.gpx", ["\u212a3.wpt", "\u212a2.WPT"]),
    ("\u0531\u0550\u0531\u0550\u0531\u054f.gpx", ["altro.wpt", "\u0561\u0580\u0561\u0580\u0561\u057f.wpt"]),
    ("\u0130stanbul.gpx", ["istanbul.wpt", "i\u0307stanbul.wpt"]),
    ("Stra\u00dfe.gpx", ["STRASSE.wpt", "stra\u00dfe.WPT"]),
    ("\u01c5x.gpx", ["dzx.wpt", "\u01c6x.wpt"]),
    ("\u13e3\u13b3\u13a9.gpx", ["altro.wpt", "\uabb3\uab83\uab79.wpt"]),
    ("\U00010400.gpx", ["\U00010428.wpt", "altro.wpt"]),
]


def casi_compagni_unicode():
    casi = []
    for i, (nome, compagni) in enumerate(COMPAGNI_UNICODE):
        rng = random.Random("gpxnotes-compagni-unicode:%d" % i)
        tags = {"compagno-unicode"}
        dati, punti = genera_gpx(rng, "compagno", tags)
        file = [(nome, dati)] + [(n, file_wpt(rng, punti, True, tags)) for n in compagni]
        casi.append({"nome": "compagno unicode %d" % i, "file": file, "arg": nome, "tags": sorted(tags)})
    return casi


def casi_corpus(cartella):
    casi = []
    for nome in sorted(os.listdir(cartella)):
        if not nome.lower().endswith(".gpx"):
            continue
        with open(os.path.join(cartella, nome), "rb") as f:
            dati = f.read()
        casi.append({"nome": "corpus %s" % nome, "file": [(nome, dati)], "arg": nome, "tags": ["corpus"]})
    return casi


# ---------------------------------------------------------------------------
# Running and comparing

def materializza(cartella, file):
    os.makedirs(cartella)
    for rel, dati in file:
        p = os.path.join(cartella, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(dati)


def istantanea(cartella):
    out = {}
    for radice, dirs, files in os.walk(cartella):
        dirs.sort()
        for n in files:
            p = os.path.join(radice, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, cartella)] = f.read()
    return out


def esegui(cmd, cwd):
    try:
        r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired as e:
        return "timeout", e.stdout or b"", e.stderr or b""
    except OSError as e:
        return "non avviato", b"", str(e).encode()


def classe(rc):
    if rc in (0, 1, 2):
        return rc
    return "crash(%s)" % rc


def prima_differenza(a, b):
    la = a.split(b"\n")
    lb = b.split(b"\n")
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else None
        y = lb[i] if i < len(lb) else None
        if x != y:
            return i + 1, x, y
    return None


def mostra(riga):
    if riga is None:
        return "<fine del file>"
    r = repr(riga)[2:-1]
    return r if len(r) <= 160 else r[:157] + "..."


def confronta(caso, cli, base_tmp):
    cartella = tempfile.mkdtemp(prefix="caso-", dir=base_tmp)
    dir_ref = os.path.join(cartella, "ref")
    dir_cli = os.path.join(cartella, "cli")
    materializza(dir_ref, caso["file"])
    materializza(dir_cli, caso["file"])
    rc_r, out_r, err_r = esegui([sys.executable, RIFERIMENTO, caso["arg"]], dir_ref)
    rc_c, out_c, err_c = esegui([cli, caso["arg"]], dir_cli)
    problemi = []
    if classe(rc_r) != classe(rc_c):
        problemi.append("esito: riferimento %s, cli %s" % (classe(rc_r), classe(rc_c)))
        if err_c.strip():
            problemi.append("  stderr cli: %s" % mostra(err_c.strip().split(b"\n")[-1]))
        if rc_r == 2 and err_r.strip():
            problemi.append("  stderr riferimento: %s" % mostra(err_r.strip().split(b"\n")[-1]))
    if rc_r in (0, 1) and rc_c in (0, 1) and out_r != out_c:
        d = prima_differenza(out_r, out_c)
        problemi.append("traccia, riga %d:\n    riferimento: %s\n    cli:         %s"
                        % (d[0], mostra(d[1]), mostra(d[2])))
    if classe(rc_r) not in (0, 1, 2):
        problemi.append("il riferimento stesso e' fallito (%s): %s" % (rc_r, mostra(err_r[-300:])))
    f_r = istantanea(dir_ref)
    f_c = istantanea(dir_cli)
    for rel in sorted(set(f_r) | set(f_c)):
        if rel not in f_c:
            problemi.append("file %s: scritto solo dal riferimento" % rel)
        elif rel not in f_r:
            problemi.append("file %s: scritto solo dal cli" % rel)
        elif f_r[rel] != f_c[rel]:
            d = prima_differenza(f_r[rel], f_c[rel])
            problemi.append("file %s, riga %d:\n    riferimento: %s\n    cli:         %s"
                            % (rel, d[0], mostra(d[1]), mostra(d[2])))
    esito = {"caso": caso, "problemi": problemi, "cartella": cartella, "rc_ref": rc_r,
             "traccia_ref": out_r}
    if problemi:
        with open(os.path.join(cartella, "LEGGIMI.txt"), "w", encoding="utf-8") as f:
            f.write("%s\nargomento: %r\netichette: %s\n\n" % (caso["nome"], caso["arg"], ", ".join(caso["tags"])))
            f.write("\n".join(problemi) + "\n")
        for nome, dati in (("ref.stdout", out_r), ("ref.stderr", err_r), ("cli.stdout", out_c), ("cli.stderr", err_c)):
            with open(os.path.join(cartella, nome), "wb") as f:
                f.write(dati)
    else:
        shutil.rmtree(cartella, ignore_errors=True)
    return esito


def main():
    ap = argparse.ArgumentParser(description="confronto differenziale gpxnotes-cli / riferimento.py")
    ap.add_argument("--cli", required=True, help="percorso di gpxnotes-cli")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--corpus", help="cartella di file .gpx da convertire uno per uno")
    ap.add_argument("--only", type=int, action="append", help="esegui solo questi indici di caso")
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    ap.add_argument("--keep-dir", default=os.path.join(tempfile.gettempdir(), "gpxnotes-differenza"))
    ap.add_argument("--show", type=int, default=8, help="quanti casi falliti descrivere")
    ap.add_argument("--ambigui", action="store_true",
                    help="genera anche input la cui lettura non e' stabilita (overflow e maiuscole "
                         "Unicode nelle coordinate .wpt)")
    a = ap.parse_args()
    global AMBIGUI
    AMBIGUI = a.ambigui

    cli = os.path.abspath(a.cli)
    if not os.path.isfile(cli) or not os.access(cli, os.X_OK):
        print("cli non trovato o non eseguibile: %s" % cli)
        return 2
    indici = a.only if a.only else range(a.count)
    casi = [genera_caso(a.seed, i) for i in indici]
    if not a.only:
        casi += casi_compagni_unicode()
    if a.corpus:
        casi += casi_corpus(a.corpus)

    os.makedirs(a.keep_dir, exist_ok=True)
    base_tmp = tempfile.mkdtemp(prefix="giro-", dir=a.keep_dir)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as ex:
        esiti = list(ex.map(lambda c: confronta(c, cli, base_tmp), casi))

    falliti = [e for e in esiti if e["problemi"]]
    for e in falliti[:a.show]:
        c = e["caso"]
        print("FALLITO %s  (argomento %r)" % (c["nome"], c["arg"]))
        print("  etichette: %s" % ", ".join(c["tags"]))
        print("  cartella:  %s" % e["cartella"])
        for p in e["problemi"][:6]:
            print("  " + p)
        if len(e["problemi"]) > 6:
            print("  ... altri %d" % (len(e["problemi"]) - 6))
        print()
    if len(falliti) > a.show:
        print("(altri %d casi falliti non descritti; cartelle sotto %s)\n" % (len(falliti) - a.show, base_tmp))

    # what the reference saw, so that an empty run cannot pass silently
    conteggio = {}
    for e in esiti:
        k = "esito %s" % classe(e["rc_ref"])
        conteggio[k] = conteggio.get(k, 0) + 1
        for riga in e["traccia_ref"].split(b"\n"):
            if riga.startswith(b"TIPO INPUT: "):
                k = riga.decode("ascii", "replace")
                conteggio[k] = conteggio.get(k, 0) + 1
            elif riga.startswith(b"File WPT trovato: "):
                conteggio["da file .wpt"] = conteggio.get("da file .wpt", 0) + 1
            elif riga == b"Traccia letta dai punti di rotta":
                conteggio["da rotte"] = conteggio.get("da rotte", 0) + 1
    print("copertura: " + ", ".join("%s=%d" % kv for kv in sorted(conteggio.items())))
    if not a.only and a.count >= 100:
        for k in ("esito 0", "esito 1", "esito 2", "TIPO INPUT: congiunto_wpt_trk",
                  "TIPO INPUT: trk_con_cmt_wpt", "TIPO INPUT: solo_waypoints",
                  "TIPO INPUT: solo_traccia", "da file .wpt", "da rotte"):
            if not conteggio.get(k):
                print("generatore difettoso: nessun caso con %s" % k)
                falliti.append(None)

    if not falliti:
        shutil.rmtree(base_tmp, ignore_errors=True)
        try:
            os.rmdir(a.keep_dir)  # only when empty: another run's kept cases stay
        except OSError:
            pass
    print("%d passed, %d failed" % (len(esiti) - len([f for f in falliti if f]), len(falliti)))
    return 1 if falliti else 0


if __name__ == "__main__":
    sys.exit(main())

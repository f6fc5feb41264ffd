#!/usr/bin/env python3
"""Reference reading of the gpxnotes conversion, used to cross-check the C++ converter.

Usage: riferimento.py FILE.gpx

Converts one GPX file the way gpxnotes does: prints the Italian trace on
standard output and writes ORIG<titolo>.json and RDP<titolo>.json next to the
GPX file.

Exit status: 0 converted, 1 stopped (no usable companion .wpt file, nothing
written), 2 the file could not be read (malformed XML, a trkpt/wpt with a
missing or non-numeric lat/lon, an unreadable file), nothing written.

Written for clarity, not speed: every rule is applied the direct way.
Python standard library only.
"""

import math
import os
import re
import sys
import unicodedata
import xml.etree.ElementTree as ET

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

# ---------------------------------------------------------------------------
# Numbers

R_TERRA = 6371000.0
RAD = math.pi / 180.0
DEG = 180.0 / math.pi
NAN = float("nan")
INF = float("inf")


def _sin(x):
    # C semantics: sin(+-inf) is NaN, NaN propagates.
    if math.isinf(x):
        return NAN
    return math.sin(x)


def _cos(x):
    if math.isinf(x):
        return NAN
    return math.cos(x)


def _sqrt(x):
    # C semantics: sqrt of a negative number is NaN, not an exception.
    if x < 0:
        return NAN
    return math.sqrt(x)


def arrotonda(x, n):
    """Correct decimal rounding of the exact double, ties to even."""
    if math.isnan(x) or math.isinf(x):
        return x
    return round(x, n)


def testo_numero(x):
    """Shortest round-trip text of a double, Python repr layout."""
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "-Infinity"
    return repr(float(x))


# ---------------------------------------------------------------------------
# Track measures and notes

def distanza(lat1, lon1, lat2, lon2):
    phi1 = lat1 * RAD
    phi2 = lat2 * RAD
    dphi = (lat2 - lat1) * RAD
    dl = (lon2 - lon1) * RAD
    s1 = _sin(dphi / 2)
    s2 = _sin(dl / 2)
    a = s1 * s1 + _cos(phi1) * _cos(phi2) * (s2 * s2)
    # Within ±90 and ±180 the term is kept in [0, 1], where its exact value lies: rounding
    # takes it just past 1 for nearly antipodal points. Beyond, the formula as it is.
    if all(abs(x) <= 90 for x in (lat1, lat2)) and all(abs(x) <= 180 for x in (lon1, lon2)):
        a = min(max(a, 0.0), 1.0)
    return (2 * R_TERRA) * math.atan2(_sqrt(a), _sqrt(1 - a))


def trova_idx(track, lat, lon):
    best_idx = 0
    best_d = INF
    for i, p in enumerate(track):
        d = distanza(lat, lon, p["lat"], p["lon"])
        if d < best_d:
            best_idx = i
            best_d = d
    return best_idx


def calcola_km(track):
    if len(track) < 2:
        return 0.0
    tot = 0.0
    for i in range(1, len(track)):
        a = track[i - 1]
        b = track[i]
        tot += distanza(a["lat"], a["lon"], b["lat"], b["lon"])
    return arrotonda(tot / 1000, 2)


def _somma_tratti(track, da, a):
    """Sum of distanza(point i-1, point i) for i = da .. a, in metres."""
    tot = 0.0
    for i in range(da, a + 1):
        p = track[i - 1]
        q = track[i]
        tot += distanza(p["lat"], p["lon"], q["lat"], q["lon"])
    return tot


def _rotta(p, q):
    dlon = q["lon"] - p["lon"]
    dlat = q["lat"] - p["lat"]
    return math.atan2(dlon, dlat) * DEG


def costruisci_notes(track, waypoints):
    notes = []
    prev_idx = 0
    for n, w in enumerate(waypoints, start=1):
        idx = trova_idx(track, w["lat"], w["lon"])
        km_prog = arrotonda(_somma_tratti(track, 1, idx) / 1000, 3)
        if n == 1:
            km_parz = 0.0
        else:
            km_parz = arrotonda(_somma_tratti(track, prev_idx + 1, idx) / 1000, 3)
        if idx == 0:
            b_in = 0.0
        else:
            b_in = arrotonda(_rotta(track[idx - 1], track[idx]), 3)
        if len(track) == 0 or idx == len(track) - 1:
            b_out = 0.0
        else:
            b_out = arrotonda(_rotta(track[idx], track[idx + 1]), 3)
        num = w["num"] if w["num"] is not None else n
        notes.append({
            "num": num,
            "idx": idx,
            "km_prog": km_prog,
            "km_parz": km_parz,
            "lat": w["lat"],
            "lon": w["lon"],
            "testo": "",
            "cap_hdr": None,
            "cap_km": None,
            "cap_small": None,
            "hide_cap_btm": False,
            "bearing_in": b_in,
            "bearing_out": b_out,
            "road_type_in": 0,
            "road_type_out": 0,
            "bivio": None,
            "icons": [],
        })
        prev_idx = idx
    return notes


# ---------------------------------------------------------------------------
# Reduced variant

SOGLIA_M = 1.1
TOLLERANZA_FINE_M = 1.0


def riduci_track_conservativa(track, idx_bloccati, soglia_m=SOGLIA_M):
    n = len(track)
    if n == 0:
        return [], {}
    kept = [track[0]]
    mappa = {0: 0}
    last = 0

    def d(i, j):
        return distanza(track[i]["lat"], track[i]["lon"], track[j]["lat"], track[j]["lon"])

    for i in range(1, n - 1):
        if i in idx_bloccati:
            keep = True
        elif (i + 1) in idx_bloccati and d(i, i + 1) < soglia_m:
            keep = False
        else:
            d1 = d(last, i)
            d2 = d(i - 1, i)
            keep = d1 >= soglia_m or d2 >= soglia_m
        if keep:
            mappa[i] = len(kept)
            kept.append(track[i])
            last = i
    if (n - 1) not in mappa:
        mappa[n - 1] = len(kept)
        kept.append(track[n - 1])
    return kept, mappa


def variante_ridotta(track, waypoints):
    base = list(track)
    if base:
        primo = waypoints[0]
        ultimo = waypoints[-1]
        idx_inizio = trova_idx(track, primo["lat"], primo["lon"])
        idx_fine = trova_idx(track, ultimo["lat"], ultimo["lon"])
        if idx_fine > 0:
            pc = track[idx_fine]
            pp = track[idx_fine - 1]
            d_curr = distanza(pc["lat"], pc["lon"], ultimo["lat"], ultimo["lon"])
            d_prev = distanza(pp["lat"], pp["lon"], ultimo["lat"], ultimo["lon"])
            if d_prev <= d_curr + TOLLERANZA_FINE_M:
                idx_fine -= 1
        base = [track[i] for i in range(idx_inizio, idx_fine + 1)]
    base_notes = costruisci_notes(base, waypoints)
    bloccati = set(nota["idx"] for nota in base_notes)
    ridotta, mappa = riduci_track_conservativa(base, bloccati, SOGLIA_M)
    rdp_notes = []
    for nota in base_notes:
        copia = dict(nota)
        copia["idx"] = mappa.get(nota["idx"], nota["idx"])
        rdp_notes.append(copia)
    return ridotta, rdp_notes


# ---------------------------------------------------------------------------
# GPX reader

class ErroreLettura(Exception):
    pass


_RE_NUMERO_ATTR = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")
_RE_CIFRE = re.compile(r"[0-9]+")


def _coord_attr(el, nome):
    v = el.get(nome)
    if v is None:
        raise ErroreLettura("attributo %s mancante" % nome)
    s = v.strip()
    if not _RE_NUMERO_ATTR.fullmatch(s):
        raise ErroreLettura("attributo %s non numerico: %r" % (nome, v))
    x = float(s)
    if math.isinf(x):
        raise ErroreLettura("attributo %s fuori scala: %r" % (nome, v))
    return x


def get_namespace(root):
    tag = root.tag
    if tag.startswith("{"):
        return tag[1:tag.index("}")]
    return None


def _q(ns, nome):
    return nome if ns is None else "{%s}%s" % (ns, nome)


def _testo_figlio(el, ns, nome):
    """Trimmed text of the first direct child `nome`; None when missing or without text."""
    figlio = el.find(_q(ns, nome))
    if figlio is None:
        return None
    t = figlio.text
    if t is None or t == "":
        return None
    return t.strip()


def _discendenti(root, ns, nome):
    return [el for el in root.iter(_q(ns, nome)) if el is not root]


def numero_da_nome(nome):
    if nome and _RE_CIFRE.fullmatch(nome):
        return int(nome)
    low = nome.lower()
    if low.startswith("wpt"):
        resto = low[3:]
        if resto and _RE_CIFRE.fullmatch(resto):
            return int(resto)
    return None


def leggi_track_da_root(root, ns, elemento="trkpt"):
    track = []
    for el in _discendenti(root, ns, elemento):
        track.append({
            "lat": _coord_attr(el, "lat"),
            "lon": _coord_attr(el, "lon"),
            "time": _testo_figlio(el, ns, "time"),
            "cmt": _testo_figlio(el, ns, "cmt"),
        })
    return track


def leggi_wpt_da_root(root, ns):
    wps = []
    for el in _discendenti(root, ns, "wpt"):
        lat = _coord_attr(el, "lat")
        lon = _coord_attr(el, "lon")
        nome = _testo_figlio(el, ns, "name")
        if nome is None:
            nome = ""
        wps.append({"num": numero_da_nome(nome), "name": nome, "lat": lat, "lon": lon})
    return wps


def leggi_wpt_da_trkpt_comment(track):
    wps = []
    for p in track:
        cmt = p["cmt"]
        if cmt is None or cmt == "":
            continue
        c = cmt.lower().strip()
        if not c.startswith("wpt"):
            continue
        resto = c[3:]
        num = int(resto) if resto and _RE_CIFRE.fullmatch(resto) else None
        wps.append({"num": num, "name": cmt, "lat": p["lat"], "lon": p["lon"]})
    return wps


def carica_file_gpx(file_gpx):
    try:
        root = ET.parse(file_gpx).getroot()
    except (ET.ParseError, LookupError, ValueError) as e:
        raise ErroreLettura("XML non valido: %s" % e)
    ns = get_namespace(root)
    track = leggi_track_da_root(root, ns)
    # Without track points, the route points (rte/rtept), in document order, are the track.
    da_rotte = False
    if not track:
        track = leggi_track_da_root(root, ns, "rtept")
        da_rotte = bool(track)
    w_wpt = leggi_wpt_da_root(root, ns)
    w_cmt = leggi_wpt_da_trkpt_comment(track)
    if track and w_wpt:
        tipo = "congiunto_wpt_trk"
    elif track and w_cmt:
        tipo = "trk_con_cmt_wpt"
    elif w_wpt and not track:
        tipo = "solo_waypoints"
    else:
        tipo = "solo_traccia"
    return {"track": track, "waypoints_wpt": w_wpt, "waypoints_cmt": w_cmt, "tipo_input": tipo,
            "da_rotte": da_rotte}


# ---------------------------------------------------------------------------
# Companion .wpt file

_RE_COORD = re.compile(r"-?([0-9]+\.?[0-9]*|\.[0-9]+)")


def cerca_file_wpt_nella_cartella(file_gpx):
    cartella = os.path.dirname(file_gpx)
    voci = os.listdir(cartella if cartella else ".")
    candidati = []
    for nome in voci:
        if nome.lower().endswith(".wpt"):
            percorso = os.path.join(cartella, nome) if cartella else nome
            candidati.append((nome, percorso))
    if not candidati:
        return None
    if len(candidati) == 1:
        return candidati[0][1]
    base_gpx = os.path.splitext(os.path.basename(file_gpx))[0].lower()
    for nome, percorso in candidati:
        if os.path.splitext(nome)[0].lower() == base_gpx:
            return percorso
    return candidati[0][1]


def parse_coord(coord_txt):
    # Upper case for ASCII letters only: the hemisphere letters are ASCII.
    s = "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in coord_txt.strip())
    emisfero = None
    if s and s[-1] in "NSEWO":
        emisfero = s[-1]
        s = s[:-1]
    s = "".join(c for c in s if c in "0123456789.-")
    if not s:
        return None
    if not _RE_COORD.fullmatch(s):
        return None
    x = float(s)
    if math.isinf(x):
        return None  # too large for a double: no value
    if emisfero in ("S", "W", "O"):
        x = -x
    return x


def carica_file_wpt(file_wpt):
    with open(file_wpt, "rb") as f:
        dati = f.read()
    if dati.startswith(b"\xef\xbb\xbf"):
        dati = dati[3:]
    testo = dati.decode("utf-8", errors="ignore")
    righe = testo.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    wps = []
    for riga in righe:
        r = riga.strip()
        if not r.startswith("W "):
            continue
        campi = r.split()
        if len(campi) < 5:
            continue
        nome = campi[1]
        lat = parse_coord(campi[3])
        lon = parse_coord(campi[4])
        if lat is None or lon is None:
            continue
        wps.append({"num": numero_da_nome(nome), "name": nome, "lat": lat, "lon": lon})
    return wps


# ---------------------------------------------------------------------------
# Document text form

def json_stringa(s):
    out = ['"']
    for ch in s:
        c = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\b":
            out.append("\\b")
        elif ch == "\f":
            out.append("\\f")
        elif c < 0x20 or c > 0x7E:
            if c > 0xFFFF:
                v = c - 0x10000
                out.append("\\u%04x\\u%04x" % (0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)))
            else:
                out.append("\\u%04x" % c)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def json_valore(v, rientro):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return testo_numero(v)
    if isinstance(v, str):
        return json_stringa(v)
    dentro = " " * (rientro + 2)
    fuori = " " * rientro
    if isinstance(v, list):
        if not v:
            return "[]"
        parti = [dentro + json_valore(x, rientro + 2) for x in v]
        return "[\n" + ",\n".join(parti) + "\n" + fuori + "]"
    if isinstance(v, dict):
        if not v:
            return "{}"
        parti = [dentro + json_stringa(k) + ": " + json_valore(x, rientro + 2) for k, x in v.items()]
        return "{\n" + ",\n".join(parti) + "\n" + fuori + "}"
    raise TypeError(type(v))


def documento(titolo, track, notes):
    return {
        "meta": {
            "titolo": titolo,
            "km_totali": testo_numero(calcola_km(track)),
            "note_count": len(notes),
            "logo_path": "",
        },
        "notes": notes,
        "track": [{"lat": p["lat"], "lon": p["lon"], "time": p["time"], "cmt": p["cmt"]} for p in track],
    }


def scrivi_documento(percorso, doc):
    testo = json_valore(doc, 0)
    with open(percorso, "wb") as f:
        f.write(testo.encode("ascii"))


# ---------------------------------------------------------------------------
# Conversion run

MSG_WPT_NON_TROVATI = ("Waypoint non trovati",
                       "Conversione interrotta.\n\nNon è stato trovato alcun file .wpt "
                       "nella stessa cartella del file traccia.")
MSG_WPT_NON_VALIDI = ("Waypoint non validi",
                      "Conversione interrotta.\n\nIl file .wpt trovato non contiene waypoint validi.")


def stampabile(testo):
    """A name or path as the trace shows it: control characters (below U+0020, U+007F to
    U+009F) and bytes that are not UTF-8 (read as surrogate escapes) as \\x and two hex digits;
    format characters (category Cf) and U+2028, U+2029 as \\u and four hex digits, or \\U and
    eight beyond U+FFFF."""
    pezzi = []
    for ch in testo:
        o = ord(ch)
        if o < 0x20 or 0x7F <= o <= 0x9F:
            pezzi.append("\\x%02x" % o)
        elif 0xDC80 <= o <= 0xDCFF:
            pezzi.append("\\x%02x" % (o - 0xDC00))
        elif o in (0x2028, 0x2029) or unicodedata.category(ch) == "Cf":
            pezzi.append(("\\u%04x" if o <= 0xFFFF else "\\U%08x") % o)
        else:
            pezzi.append(ch)
    return "".join(pezzi)


def traccia(riga):
    sys.stdout.buffer.write((riga + "\n").encode("utf-8", errors="surrogateescape"))


def avviso(msg):
    titolo, testo = msg
    sys.stdout.flush()
    sys.stderr.write("[%s] %s\n" % (titolo, testo.replace("\n\n", " ")))


def converti_file(file_gpx):
    titolo = os.path.splitext(os.path.basename(file_gpx))[0]
    dati = carica_file_gpx(file_gpx)
    traccia("TIPO INPUT: " + dati["tipo_input"])
    traccia("WPT letti: %d" % len(dati["waypoints_wpt"]))
    traccia("CMT letti: %d" % len(dati["waypoints_cmt"]))
    if dati["da_rotte"]:
        traccia("Traccia letta dai punti di rotta")

    track = dati["track"]
    if dati["waypoints_wpt"]:
        wps = dati["waypoints_wpt"]
    elif dati["waypoints_cmt"]:
        wps = dati["waypoints_cmt"]
    else:
        file_wpt = cerca_file_wpt_nella_cartella(file_gpx)
        if file_wpt is None:
            avviso(MSG_WPT_NON_TROVATI)
            traccia("Conversione interrotta: nessun file .wpt trovato nella stessa cartella.")
            return None
        wps = carica_file_wpt(file_wpt)
        if not wps:
            avviso(MSG_WPT_NON_VALIDI)
            traccia("Conversione interrotta: il file .wpt non contiene waypoint validi: " + stampabile(file_wpt))
            return None
        traccia("File WPT trovato: " + stampabile(file_wpt))
        traccia("Waypoint letti da WPT: %d" % len(wps))

    traccia("")
    traccia("--- DEBUG WPT ---")
    indici = [trova_idx(track, w["lat"], w["lon"]) for w in wps]
    for i, (w, idx) in enumerate(zip(wps, indici), start=1):
        traccia("WPT %d: name=%s lat=%s lon=%s idx=%d"
                % (i, stampabile(w["name"]), testo_numero(w["lat"]), testo_numero(w["lon"]), idx))
    traccia("--- FINE DEBUG ---")
    traccia("")

    if any(indici[k] > indici[k + 1] for k in range(len(indici) - 1)):
        ordine = sorted(range(len(wps)), key=lambda k: indici[k])  # stable
        wps = [wps[k] for k in ordine]

    notes_orig = costruisci_notes(track, wps)
    track_ridotta, notes_rdp = variante_ridotta(track, wps)

    cartella = os.path.dirname(file_gpx)
    p_orig = os.path.join(cartella, "ORIG" + titolo + ".json")
    p_rdp = os.path.join(cartella, "RDP" + titolo + ".json")
    scrivi_documento(p_orig, documento(titolo, track, notes_orig))
    scrivi_documento(p_rdp, documento(titolo, track_ridotta, notes_rdp))
    traccia("JSON creato: " + stampabile(p_orig))
    traccia("JSON creato: " + stampabile(p_rdp))
    return p_orig, p_rdp


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("uso: riferimento.py FILE.gpx\n")
        return 2
    try:
        esito = converti_file(argv[1])
    except ErroreLettura as e:
        sys.stdout.flush()
        sys.stderr.write("errore: %s: %s\n" % (argv[1], e))
        return 2
    except OSError as e:
        sys.stdout.flush()
        sys.stderr.write("errore: %s\n" % e)
        return 2
    finally:
        sys.stdout.flush()
    return 0 if esito else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""The exports read by the programs they are for: GeoJSON by GDAL (ogrinfo) and by a strict
JSON reader, the OpenRally GPX by the schema validator (xmllint) against the official
schema set, and both compared with the documents of the same run.

  prova_esportazioni.py --cli PATH --versione X.Y.Z --dati DIR --condivisi DIR CASE

--dati is tests/data; --condivisi is the folder beside the repository that holds the
real-world files (corpus/) and the schemas (schemas/openrally/); where it or a part of it is
absent, the step that needs it says it is skipped and why. Each CASE is one CTest test, in a
fresh temporary folder. Exit status 0 passed, 1 failed, 77 skipped.
"""
import argparse
import base64
import glob
import json
import math
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

# The batch converter's tests' checks and GPX text, shared; nothing written into the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import prova_cli  # noqa: E402
from prova_cli import Fallito, Saltato, esegui_caso, gpx, verifica  # noqa: E402

GPX = "{http://www.topografix.com/GPX/1/1}"
OR = "{http://www.openrally.org/xmlschemas/GpxExtensions/v1.0.3}"


def wpt(nome, lat, lon):
    nome = nome.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return '<wpt lat="%s" lon="%s"><name>%s</name></wpt>' % (lat, lon, nome)


def trkpt(lat, lon, time=None):
    return '<trkpt lat="%s" lon="%s">%s</trkpt>' % (lat, lon, "<time>%s</time>" % time if time is not None else "")


def trk(*segmenti):
    return "<trk>" + "".join("<trkseg>" + "".join(s) + "</trkseg>" for s in segmenti) + "</trk>"


class Banco(prova_cli.Banco):
    """The batch converter's bench, with the test data, the folder beside the repository and
    the OpenRally schema in it."""

    def __init__(self, a):
        super().__init__(os.path.abspath(a.cli), a.versione)
        self.dati = os.path.abspath(a.dati)
        self.condivisi = os.path.abspath(a.condivisi)
        self.schema = os.path.join(self.condivisi, "schemas", "openrally", "cross-country", "test_wrapper.xsd")

    def esegui(self, *argomenti, lingua="C", dove=None):
        ambiente = {k: v for k, v in os.environ.items()
                    if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
        ambiente["LC_ALL"] = lingua
        r = subprocess.run([self.cli] + list(argomenti), cwd=dove or self.cartella, env=ambiente,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    def valida_gpx(self, percorso):
        """None when the file validates against the OpenRally schema set, else xmllint's words;
        nothing is checked (and True returned) when the schemas are absent."""
        r = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", self.schema, percorso],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return None if r.returncode == 0 else r.stderr.decode("utf-8", "replace")

    def schemi_presenti(self):
        if os.path.exists(self.schema):
            return True
        print("skipped: the schema validation, since the OpenRally schemas are not at %s (the folder beside "
              "the repository that holds them in CI)" % self.schema)
        return False


def richiedi(*programmi):
    for programma in programmi:
        if not shutil.which(programma):
            raise Saltato("%s is not installed (Debian: %s)" % (programma, {"ogrinfo": "gdal-bin", "ogr2ogr": "gdal-bin",
                                                                              "xmllint": "libxml2-utils"}[programma]))


def leggi_json(percorso):
    with open(percorso, encoding="utf-8") as f:
        return json.load(f)


def leggi_json_stretto(percorso):
    """The file parsed as strict JSON: pure ASCII, no NaN or Infinity, no key twice."""
    with open(percorso, "rb") as f:
        byte = f.read()
    verifica(all(b < 0x80 for b in byte), "%s is pure ASCII" % percorso)

    def senza_doppi(coppie):
        chiavi = [k for k, _ in coppie]
        verifica(len(chiavi) == len(set(chiavi)), "%s: a key twice in %r" % (percorso, chiavi))
        return dict(coppie)

    def costante(nome):
        raise Fallito("%s holds %s, which JSON does not allow" % (percorso, nome))

    return json.loads(byte.decode("ascii"), object_pairs_hook=senza_doppi, parse_constant=costante)


PROPRIETA_NOTA = ["tipo", "num", "name", "idx", "km_prog", "km_parz", "bearing_in", "bearing_out", "distanza_m"]


def verifica_geojson(percorso, doc, nome, linee=None):
    """The GeoJSON file is strict JSON of RFC 7946's form, and holds what the document `doc`
    holds: the track's finite points in order, in lines of `linee` points each when given
    (else in lines that are runs of them, one line for RDP), a feature for each note with its
    values."""
    g = leggi_json_stretto(percorso)
    verifica(list(g) == ["type", "features"] and g["type"] == "FeatureCollection", "%s: %r" % (percorso, list(g)))
    verifica("crs" not in json.dumps(g), "%s has no crs member" % percorso)
    traccia, *note = g["features"]
    verifica(len(note) == len(doc["notes"]), "%s: a feature per note" % percorso)
    verifica(traccia["properties"] == {"tipo": "traccia", "documento": nome, "titolo": doc["meta"]["titolo"],
                                       "km_totali": numero_o_none(doc["meta"]["km_totali"])},
             "%s: %r" % (percorso, traccia["properties"]))
    geometria = traccia["geometry"]
    verifica(geometria["type"] == "MultiLineString", percorso)
    for linea in geometria["coordinates"]:
        verifica(len(linea) >= 2, "%s: a line of %d points" % (percorso, len(linea)))
        for pos in linea:
            verifica(len(pos) == 2 and all(isinstance(c, (int, float)) for c in pos), "%s: %r" % (percorso, pos))
    finiti = [[p["lon"], p["lat"]] for p in doc["track"] if finito(p["lat"]) and finito(p["lon"])]
    if linee is None and nome == "RDP":
        linee = [len(finiti)] if len(finiti) >= 2 else []
    if linee is not None:
        verifica([len(linea) for linea in geometria["coordinates"]] == linee, "%s: lines of %r points" % (percorso, linee))
    # Each line a run of the track's points as [lon, lat], in order; a stretch of one point has none.
    da = 0
    for linea in geometria["coordinates"]:
        while da < len(finiti) and finiti[da] != linea[0]:
            da += 1
        verifica(finiti[da:da + len(linea)] == linea, "%s: a line is a run of the track's points" % percorso)
        da += len(linea)
    for f, n in zip(note, doc["notes"]):
        verifica(f["type"] == "Feature" and list(f["properties"]) == PROPRIETA_NOTA, "%s: %r" % (percorso, f))
        for chiave in ("num", "idx", "km_prog", "km_parz", "bearing_in", "bearing_out"):
            verifica(f["properties"][chiave] == numero_o_none(n[chiave]),
                     "%s: %s %r, the document %r" % (percorso, chiave, f["properties"][chiave], n[chiave]))
        verifica(f["geometry"] == {"type": "Point", "coordinates": [n["lon"], n["lat"]]}, "%s: %r" % (percorso, f))
    return g


def finito(x):
    return isinstance(x, (int, float)) and math.isfinite(x)


def numero_o_none(x):
    if isinstance(x, str):
        try:
            x = float(x)
        except ValueError:
            return None
    return x if finito(x) else None


def ogrinfo(percorso):
    """The features as GDAL reads them: for each its fields (name: text) and its geometry's
    WKT, with the feature count it states."""
    r = subprocess.run(["ogrinfo", "-ro", "-al", percorso], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    testo = r.stdout.decode("utf-8")
    verifica(r.returncode == 0, "ogrinfo cannot open %s: %s" % (percorso, r.stderr.decode("utf-8", "replace")))
    conteggio = re.search(r"^Feature Count: (\d+)$", testo, re.M)
    verifica(conteggio, "ogrinfo names no feature count for %s" % percorso)
    features = []
    for blocco in re.split(r"^OGRFeature\([^)]*\):\d+\n", testo, flags=re.M)[1:]:
        campi, geometria = {}, None
        for riga in blocco.splitlines():
            campo = re.match(r"^  (\w+) \((\w+)\) = (.*)$", riga)
            if campo:
                campi[campo.group(1)] = campo.group(3)
            elif re.match(r"^  [A-Z]+ ", riga):
                geometria = riga.strip()
        features.append((campi, geometria))
    return int(conteggio.group(1)), features


def numeri_wkt(wkt):
    return [float(x) for x in re.findall(r"[-+0-9.eE]+(?:[eE][-+]?\d+)?", wkt.split(" ", 1)[1])]


def uguali(testo_gdal, valore):
    """A value as GDAL prints it against the file's: the same number to the 15 digits GDAL prints."""
    if valore is None:
        return testo_gdal == "(null)"
    if isinstance(valore, str):
        return testo_gdal == valore
    return math.isclose(float(testo_gdal), valore, rel_tol=1e-13, abs_tol=1e-14)


def verifica_con_gdal(percorso, g):
    """GDAL reads the file as `g` (its strict reading) says: the feature count, each feature's
    geometry type, its properties and its coordinates in [lon, lat] order."""
    conteggio, features = ogrinfo(percorso)
    verifica(conteggio == len(g["features"]) == len(features), "%s: %d features for GDAL" % (percorso, conteggio))
    for (campi, wkt), f in zip(features, g["features"]):
        for chiave, valore in f["properties"].items():
            verifica(uguali(campi.get(chiave), valore),
                     "%s: GDAL reads %s = %r, the file says %r" % (percorso, chiave, campi.get(chiave), valore))
        geometria = f["geometry"]
        if geometria is None:
            verifica(wkt is None, "%s: %r has no geometry" % (percorso, wkt))
            continue
        tipo = {"Point": "POINT", "MultiLineString": "MULTILINESTRING"}[geometria["type"]]
        verifica(wkt is not None and (wkt.startswith(tipo + " (") or wkt == tipo + " EMPTY"),
                 "%s: %r is a %s" % (percorso, wkt, tipo))
        attese = geometria["coordinates"]
        attese = sum(sum(attese, []), []) if tipo == "MULTILINESTRING" else attese
        letti = numeri_wkt(wkt) if not wkt.endswith("EMPTY") else []
        verifica(len(letti) == len(attese) and all(math.isclose(a, b, rel_tol=1e-13, abs_tol=1e-14)
                                                   for a, b in zip(letti, attese)),
                 "%s: GDAL reads %s" % (percorso, wkt))


def leggi_openrally(percorso):
    radice = ET.parse(percorso).getroot()
    verifica(radice.tag == GPX + "gpx" and radice.get("version") == "1.1", percorso)
    return radice


def rotta_vera(lat1, lon1, lat2, lon2):
    """The initial great-circle heading, degrees from true north, 0 up to 360: the chord
    between the points on the unit sphere projected on the plane touching it at the first."""
    def versore(lat, lon):
        f, l = math.radians(lat), math.radians(lon)
        return (math.cos(f) * math.cos(l), math.cos(f) * math.sin(l), math.sin(f))
    a, b = versore(lat1, lon1), versore(lat2, lon2)
    corda = [q - p for p, q in zip(a, b)]
    f, l = math.radians(lat1), math.radians(lon1)
    nord = (-math.sin(f) * math.cos(l), -math.sin(f) * math.sin(l), math.cos(f))
    est = (-math.sin(l), math.cos(l), 0.0)
    gradi = math.degrees(math.atan2(sum(c * e for c, e in zip(corda, est)), sum(c * n for c, n in zip(corda, nord))))
    return gradi % 360.0


def cap_atteso(traccia, idx):
    """The CAP of a note at point idx of the document's track: the true heading towards its
    first point at least 20 m further along (the last when the track ends sooner), whole
    degrees; None at the last point."""
    if idx + 1 >= len(traccia):
        return None
    lungo, verso = 0.0, idx
    while verso + 1 < len(traccia) and lungo < 20.0:
        verso += 1
        lungo += haversine(traccia[verso - 1]["lat"], traccia[verso - 1]["lon"], traccia[verso]["lat"], traccia[verso]["lon"])
    p, q = traccia[idx], traccia[verso]
    return round(rotta_vera(p["lat"], p["lon"], q["lat"], q["lon"])) % 360


def due_decimali(testo, valore, dove):
    """A distance written with exactly two decimals, the value rounded to the hundredth."""
    verifica(re.fullmatch(r"\d+\.\d\d", testo or "") and testo == "%.2f" % float(valore),
             "%s: %r for %r" % (dove, testo, valore))


def verifica_png_tulipano(dati, dove):
    """A data URI of a PNG of 200 × 135 pixels whose chunks and compressed rows read back."""
    prefisso = "data:image/png;base64,"
    verifica(dati is not None and dati.startswith(prefisso), "%s: %r" % (dove, (dati or "")[:40]))
    png = base64.b64decode(dati[len(prefisso):], validate=True)
    verifica(png[:8] == b"\x89PNG\r\n\x1a\n", "%s: not a PNG" % dove)
    pezzi, i = {}, 8
    while i < len(png):
        n, tipo = struct.unpack(">I4s", png[i:i + 8])
        corpo = png[i + 8:i + 8 + n]
        verifica(struct.unpack(">I", png[i + 8 + n:i + 12 + n])[0] == zlib.crc32(tipo + corpo), "%s: %s's CRC" % (dove, tipo))
        pezzi[tipo] = pezzi.get(tipo, b"") + corpo
        i += 12 + n
    larghezza, altezza, bit, colore = struct.unpack(">IIBB", pezzi[b"IHDR"][:10])
    verifica((larghezza, altezza) == (200, 135), "%s: %d × %d" % (dove, larghezza, altezza))
    righe = zlib.decompress(pezzi[b"IDAT"])
    passo = larghezza * {0: 1, 2: 3, 4: 2, 6: 4}[colore] * bit // 8 + 1
    verifica(len(righe) == passo * altezza and all(righe[r * passo] <= 4 for r in range(altezza)),
             "%s: the rows" % dove)
    verifica(b"IEND" in pezzi, dove)


def verifica_openrally(b, percorso, rdp, nomi=None):
    """The OpenRally GPX validates against the official schema set and holds the RDP document:
    the total distance, a waypoint for each note with its distance, CAP and tulip, the track.
    Returns the root, the track points and the notes' CAPs."""
    if os.path.exists(b.schema):
        errore = b.valida_gpx(percorso)
        verifica(errore is None, "%s does not validate: %s" % (percorso, errore))
    radice = leggi_openrally(percorso)
    verifica(radice.get("creator") == "gpxnotes " + b.versione, radice.get("creator"))
    meta = radice.find(GPX + "metadata/" + GPX + "extensions")
    verifica(meta.findtext(OR + "units") == "metric", percorso)
    due_decimali(meta.findtext(OR + "distance"), rdp["meta"]["km_totali"], percorso)
    waypoints = radice.findall(GPX + "wpt")
    verifica(len(waypoints) == len(rdp["notes"]), "%s: a waypoint per note" % percorso)
    cap = []
    for k, (w, n) in enumerate(zip(waypoints, rdp["notes"])):
        dove = "%s: waypoint %d" % (percorso, k)
        verifica((float(w.get("lat")), float(w.get("lon"))) == (n["lat"], n["lon"]), "%s: %r" % (dove, w.attrib))
        estensioni = w.find(GPX + "extensions")
        verifica([e.tag for e in estensioni] == [OR + "distance"] + [OR + "cap"] * (estensioni.find(OR + "cap") is not None)
                 + [OR + "tulip"], "%s: %r" % (dove, [e.tag for e in estensioni]))
        due_decimali(estensioni.findtext(OR + "distance"), n["km_prog"], dove)
        testo_cap = estensioni.findtext(OR + "cap")
        cap.append(int(testo_cap) if testo_cap is not None else None)
        verifica(cap[-1] == cap_atteso(rdp["track"], n["idx"]), "%s: cap %r, the true heading %r" %
                 (dove, cap[-1], cap_atteso(rdp["track"], n["idx"])))
        verifica_png_tulipano(estensioni.findtext(OR + "tulip"), dove)
        if nomi is not None:
            verifica(w.findtext(GPX + "name") == nomi[k], "%s: %r for %r" % (percorso, w.findtext(GPX + "name"), nomi[k]))
    segmenti = radice.findall(GPX + "trk/" + GPX + "trkseg")
    verifica(len(segmenti) == 1, "%s: one trk and one trkseg" % percorso)
    punti = segmenti[0].findall(GPX + "trkpt")
    verifica([(float(p.get("lat")), float(p.get("lon"))) for p in punti] ==
             [(p["lat"], p["lon"]) for p in rdp["track"]], "%s: the RDP track" % percorso)
    return radice, punti, cap


# --- cases -------------------------------------------------------------------------------


def converti_giro(b, *opzioni):
    shutil.copy(os.path.join(b.dati, "giro", "giro.gpx"), b.p("giro.gpx"))
    rc, out, err = b.esegui(*opzioni, "giro.gpx")
    verifica(rc == 0 and err == "", "%s %s %s" % (rc, out, err))
    return out


def nomi_nel_gpx(percorso):
    return {w.findtext(GPX + "name") for w in ET.parse(percorso).getroot().iter(GPX + "wpt")}


def caso_geojson_letto_da_gdal(b):
    richiedi("ogrinfo")
    converti_giro(b, "--geojson")
    nomi = nomi_nel_gpx(b.p("giro.gpx"))
    for nome, linee in (("ORIG", [8, 4]), ("RDP", None)):  # giro.gpx has two segments
        doc = leggi_json(b.p(nome + "giro.json"))
        percorso = b.p(nome + "giro.geojson")
        g = verifica_geojson(percorso, doc, nome, linee)
        verifica_con_gdal(percorso, g)
        verifica({f["properties"]["name"] for f in g["features"][1:]} == nomi, "%s: the waypoints' names" % nome)
        for f in g["features"][1:]:
            numero = re.search(r"\d+", f["properties"]["name"])
            verifica(numero is None or int(numero.group()) == f["properties"]["num"], "%r" % f["properties"])
            # From the waypoint to its point of this document's track, in metres.
            punto = doc["track"][f["properties"]["idx"]]
            lon, lat = f["geometry"]["coordinates"]
            metri = haversine(lat, lon, punto["lat"], punto["lon"])
            verifica(abs(f["properties"]["distanza_m"] - metri) < 0.0015, "%s: %r" % (nome, f["properties"]))


def caso_geojson_una_linea_per_segmento(b):
    """ORIG has a line for each segment of the file; a segment of one point or none has no
    line, and RDP is the one thinned cut."""
    richiedi("ogrinfo")
    punti = [trkpt("45.%03d" % k, "7.0") for k in range(7)]
    b.crea("segmenti.gpx", gpx(wpt("1", "45.000", "7.0") + wpt("2", "45.006", "7.0") +
                               trk(punti[0:3], [], punti[3:4], punti[4:7])))
    rc, out, err = b.esegui("--geojson", "segmenti.gpx")
    verifica(rc == 0 and err == "", err)
    for nome, linee in (("ORIG", [3, 3]), ("RDP", [7])):
        percorso = b.p(nome + "segmenti.geojson")
        g = verifica_geojson(percorso, leggi_json(b.p(nome + "segmenti.json")), nome, linee)
        verifica_con_gdal(percorso, g)


def haversine(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    a = math.sin(math.radians(lat2 - lat1) / 2) ** 2 + \
        math.cos(p1) * math.cos(p2) * math.sin(math.radians(lon2 - lon1) / 2) ** 2
    return 2 * 6371000.0 * math.atan2(math.sqrt(a), math.sqrt(1 - a))


def caso_geojson_non_finiti(b):
    """Latitudes of ±1e308 make lengths that are not numbers: null in the GeoJSON, which GDAL
    and a strict reader still read; the OpenRally GPX is refused for them."""
    richiedi("ogrinfo")
    b.crea("enorme.gpx", gpx(wpt("1", "45.0", "7.0") + wpt("2", "45.001", "7.0") +
                             trk([trkpt("45.0", "7.0"), trkpt("1e308", "7.0"), trkpt("-1e308", "7.0"),
                                  trkpt("45.001", "7.0")])))
    rc, out, err = b.esegui("--geojson", "--openrally", "enorme.gpx")
    verifica(rc == 2, "%s %s %s" % (rc, out, err))
    # After the warnings about the coordinates and the documents' NaN.
    righe = err.splitlines()
    verifica(righe[-1] == "gpxnotes-cli: enorme.gpx: OpenRally GPX not written: the distance NaN km is not a finite "
                          "number; the documents were written."
             and all("beyond ±90°" in r or "(NaN)" in r for r in righe[:-1]), err)
    for nome in ("ORIG", "RDP"):
        percorso = b.p(nome + "enorme.geojson")
        doc = leggi_json(b.p(nome + "enorme.json"))  # Python reads the documents' NaN
        g = verifica_geojson(percorso, doc, nome)
        verifica(g["features"][2]["properties"]["km_prog"] is None, "%s: %r" % (nome, g["features"][2]))
        verifica_con_gdal(percorso, g)
    verifica(not os.path.exists(b.p("OPENRALLYenorme.gpx")), "no OpenRally GPX")


def comandi_documentati():
    """The ogr2ogr commands of docs/geojson.md's section on splitting the files, as words."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "geojson.md"),
              encoding="utf-8") as f:
        testo = f.read()
    sezione = testo[testo.index("## Splitting them"):]
    blocco = re.search(r"```sh\n(.*?)```", sezione, re.S).group(1)
    return [shlex.split(riga) for riga in blocco.splitlines() if riga.startswith("ogr2ogr ")]


def layer_con_gdal(percorso):
    """Each layer of the file as GDAL reads it: its geometry type and, for each feature, its
    fields (name: text) and the type of its geometry."""
    r = subprocess.run(["ogrinfo", "-ro", "-al", percorso], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    verifica(r.returncode == 0, "ogrinfo cannot open %s: %s" % (percorso, r.stderr.decode("utf-8", "replace")))
    layer = {}
    for parte in re.split(r"^Layer name: ", r.stdout.decode("utf-8"), flags=re.M)[1:]:
        nome = parte.split("\n", 1)[0]
        geometria = re.search(r"^Geometry: (.*)$", parte, re.M)
        features = []
        for blocco in re.split(r"^OGRFeature\([^)]*\):\d+\n", parte, flags=re.M)[1:]:
            campi = dict(re.findall(r"^  (\w+) \(\w+\) = (.*)$", blocco, re.M))
            tipo = re.search(r"^  ([A-Z]+) ", blocco, re.M)
            features.append((campi, tipo.group(1) if tipo else None))
        layer[nome] = (geometria.group(1) if geometria else None, features)
    return layer


def caso_geojson_diviso_dai_comandi_documentati(b):
    """Each ogr2ogr command that docs/geojson.md gives, run on a real-world file's RDP
    GeoJSON: its file (or its layer) holds the Features of the one kind asked for, all of
    them, with their geometry."""
    richiedi("ogr2ogr", "ogrinfo")
    comandi = comandi_documentati()
    verifica(len(comandi) >= 5, "the commands documented: %r" % comandi)
    nome = "go-gpx__fells_loop"
    shutil.copy(os.path.join(b.dati, "corpus", nome + ".gpx"), b.p(nome + ".gpx"))
    rc, out, err = b.esegui("-q", "--geojson", nome + ".gpx")
    verifica(rc == 0, err)
    geojson = "RDP" + nome + ".geojson"
    tipi = [f["properties"]["tipo"] for f in leggi_json(b.p(geojson))["features"]]
    verifica(tipi[0] == "traccia" and tipi.count("traccia") == 1 and set(tipi[1:]) == {"nota"}, "%r" % tipi)
    formati = set()
    for parole in comandi:
        verifica("RDPgiro.geojson" in parole, "%r reads the example's file" % parole)
        parole = [geojson if p == "RDPgiro.geojson" else p for p in parole]
        r = subprocess.run(parole, cwd=b.cartella, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        avvisi = [riga for riga in r.stderr.decode("utf-8", "replace").splitlines() if "laundered" not in riga]
        verifica(r.returncode == 0 and not avvisi, "%s: %s" % (" ".join(parole), avvisi))
        opzioni = {parole[k]: parole[k + 1] for k in range(1, len(parole) - 1) if parole[k] in ("-f", "-where", "-nln")}
        formati.add(opzioni["-f"])
        voluto = re.fullmatch(r"tipo = '(\w+)'", opzioni["-where"]).group(1)
        posizionali = [p for k, p in enumerate(parole[1:], 1)
                       if not p.startswith("-") and parole[k - 1] not in ("-f", "-where", "-nln")]
        layer = layer_con_gdal(b.p(posizionali[0]))
        if "-nln" in opzioni:
            verifica(opzioni["-nln"] in layer, "%s: layers %r" % (posizionali[0], list(layer)))
            geometria, features = layer[opzioni["-nln"]]
        else:
            verifica(len(layer) == 1, "%s: layers %r" % (posizionali[0], list(layer)))
            geometria, features = next(iter(layer.values()))
        verifica(len(features) == tipi.count(voluto) and all(c.get("tipo") == voluto for c, _ in features),
                 "%s: %d features, %r" % (" ".join(parole), len(features), [c.get("tipo") for c, _ in features][:5]))
        attesa = {"nota": ("POINT",), "traccia": ("LINESTRING", "MULTILINESTRING")}[voluto]
        verifica(all(g in attesa for _, g in features), "%s: geometries %r" % (" ".join(parole), features[:2]))
    verifica(formati == {"GPKG", "ESRI Shapefile", "KML"}, "the formats documented: %r" % formati)


NOMI_DIFFICILI = ["Start & <go>", 'Bar "Sole" \'n\' co', "Città – Ελλάδα 🚲", "x]]>y", "tab\there"]


def caso_openrally_valido_e_uguale_al_documento(b):
    """Names that XML must escape and characters beyond ASCII read back equal; distances are
    the RDP km_prog, caps the true headings, each waypoint has its tulip; the document
    validates."""
    richiedi("xmllint")
    punti = [("45.0", "7.0"), ("45.001", "7.0"), ("45.002", "7.001"), ("45.002", "6.999"), ("45.001", "6.998")]
    corpo = "".join(wpt(n, *punti[k]) for k, n in enumerate(NOMI_DIFFICILI))
    b.crea("nomi.gpx", gpx(corpo + trk([trkpt(la, lo, "2024-05-01T10:00:0%dZ" % k) for k, (la, lo) in
                                        enumerate(punti)])))
    rc, out, err = b.esegui("--openrally", "nomi.gpx")
    verifica(rc == 0 and err == "", err)
    verifica("GPX OpenRally creato: OPENRALLYnomi.gpx\n" in out and "GeoJSON" not in out, out)
    rdp = leggi_json(b.p("RDPnomi.json"))
    schemi = b.schemi_presenti()
    _, trkpt_letti, cap = verifica_openrally(b, b.p("OPENRALLYnomi.gpx"), rdp, NOMI_DIFFICILI)
    verifica([p.findtext(GPX + "time") for p in trkpt_letti] == [p["time"] for p in rdp["track"]], "the times")
    # North, 111 m north and 79 m east (35°, a plane angle of 45° in the documents), west,
    # back south-west, and none at the last point.
    verifica(cap == [0, 35, 270, 215, None], "the caps: %r" % cap)
    converti_giro(b, "--openrally")
    verifica_openrally(b, b.p("OPENRALLYgiro.gpx"), leggi_json(b.p("RDPgiro.json")))
    if not schemi:
        raise Saltato("the OpenRally schemas are absent: the files were checked, not validated")


# Times as GPS files have them, good and bad: a time is written only when it is a valid
# xsd:dateTime (and a few valid but rare forms are left out too).
TEMPI = [("2024-05-01T10:00:00Z", True), ("2024-05-01T10:00:00.123Z", True), ("2024-05-01T12:00:00+02:00", True),
         ("2024-05-01T10:00:00", True), ("2024-02-29T10:00:00Z", True), ("2023-02-29T10:00:00Z", False),
         ("2024-05-01 10:00:00", False), ("2024-05-01T10:00Z", False), ("1714557600", False),
         ("2024-05-01T23:59:60Z", False), ("2024-05-01T10:00:00+15:00", False), ("2024-05-01T24:00:00Z", False),
         ("2024-05-01T10:00:00.1234567891Z", False), ("01/05/2024 10:00", False), ("", False)]


def caso_openrally_solo_tempi_validi(b):
    richiedi("xmllint")
    punti = [trkpt("45.%04d" % (k * 10), "7.0", t) for k, (t, _) in enumerate(TEMPI)]
    b.crea("tempi.gpx", gpx(wpt("1", "45.0", "7.0") + wpt("2", "45.%04d" % (10 * len(TEMPI) - 10), "7.0") +
                            trk(punti)))
    rc, out, err = b.esegui("--openrally", "tempi.gpx")
    verifica(rc == 0 and err == "", err)
    schemi = b.schemi_presenti()
    _, letti, _ = verifica_openrally(b, b.p("OPENRALLYtempi.gpx"), leggi_json(b.p("RDPtempi.json")))
    verifica(len(letti) == len(TEMPI), "every point is in the RDP track")
    for p, (t, scritto) in zip(letti, TEMPI):
        verifica(p.findtext(GPX + "time") == (t if scritto else None), "%r: %r" % (t, p.findtext(GPX + "time")))
    if not schemi:
        raise Saltato("the OpenRally schemas are absent: the times were checked, not validated")
    # What is left out and could be valid is left out on purpose; what is left out as invalid
    # is refused by the validator too.
    for t, scritto in TEMPI:
        if scritto or t in ("2024-05-01T24:00:00Z", "2024-05-01T10:00:00.1234567891Z"):
            continue
        prova = b.crea("prova.gpx", gpx(trk([trkpt("45.0", "7.0", t)])))
        verifica(b.valida_gpx(prova) is not None, "xmllint takes %r, which is left out" % t)


TESTI_FUORI = {
    "it": "GPX OpenRally non scritto: il punto a latitudine 95.5, longitudine 7.0 è fuori dai limiti del GPX "
          "(latitudine da -90 a 90, longitudine da -180 a meno di 180); i documenti sono stati scritti.",
    "es": "GPX OpenRally no escrito: el punto de latitud 95.5, longitud 7.0 está fuera de los límites de GPX "
          "(latitud de -90 a 90, longitud de -180 a menos de 180); los documentos se han escrito.",
    "en": "OpenRally GPX not written: the point at latitude 95.5, longitude 7.0 lies outside what GPX allows "
          "(latitude -90 to 90, longitude -180 to below 180); the documents were written.",
}


def caso_openrally_fuori_dai_limiti(b):
    """A point beyond latitude 90 (or at longitude 180): a clear error for the OpenRally GPX
    alone, naming the file and the value, in the user's language; the documents and the
    GeoJSON are written, nothing is left half-written, and the file counts as failed."""
    b.crea("polo.gpx", gpx(wpt("1", "89.9", "7.0") + wpt("2", "95.5", "7.0") +
                           trk([trkpt("89.9", "7.0"), trkpt("95.5", "7.0")])))
    shutil.copy(os.path.join(b.dati, "giro", "giro.gpx"), b.p("giro.gpx"))
    for lingua, locale in (("it", "it_IT.UTF-8"), ("es", "es_ES.UTF-8"), ("en", "C")):
        rc, out, err = b.esegui("--geojson", "--openrally", "polo.gpx", "giro.gpx", lingua=locale)
        righe = [r for r in err.splitlines() if "±90°" not in r]  # not the warnings about the coordinates
        verifica(rc == 2 and len(righe) == 2, "%s: %s" % (lingua, err))
        verifica(righe[0] == "gpxnotes-cli: polo.gpx: " + TESTI_FUORI[lingua], "%s: %s" % (lingua, righe[0]))
        verifica(re.fullmatch(r"gpxnotes-cli: 1 \w+, 0 \w+, 1 .+", righe[1]), "the tally: %s" % righe[1])
    verifica(sorted(os.listdir(b.cartella)) ==
             sorted(["OPENRALLYgiro.gpx", "ORIGgiro.geojson", "ORIGgiro.json", "RDPgiro.geojson", "RDPgiro.json",
                     "giro.gpx", "ORIGpolo.geojson", "ORIGpolo.json", "RDPpolo.geojson", "RDPpolo.json",
                     "polo.gpx"]), "%r" % sorted(os.listdir(b.cartella)))
    verifica("GPX OpenRally creato: OPENRALLYgiro.gpx" in out and "OPENRALLYpolo" not in out, out)
    rc, _, err = b.esegui("polo.gpx")
    verifica(rc == 0 and all("±90°" in r for r in err.splitlines()), "without --openrally the file converts: %s" % err)
    b.crea("meridiano.gpx", gpx(wpt("1", "45.0", "179.9999") + wpt("2", "45.0", "180.0") +
                                trk([trkpt("45.0", "179.9999"), trkpt("45.0", "180.0")])))
    rc, _, err = b.esegui("--openrally", "meridiano.gpx")
    verifica(rc == 2 and "the point at latitude 45.0, longitude 180.0 lies outside" in err, err)


def caso_traccia_e_no_clobber(b):
    """The trace names each export written, only when asked for; --no-clobber minds the
    exports asked for."""
    out = converti_giro(b, "--geojson", "--openrally")
    righe = out.splitlines()
    verifica(righe[-5:] == ["JSON creato: ORIGgiro.json", "JSON creato: RDPgiro.json",
                            "GeoJSON creato: ORIGgiro.geojson", "GeoJSON creato: RDPgiro.geojson",
                            "GPX OpenRally creato: OPENRALLYgiro.gpx"], out)
    os.remove(b.p("ORIGgiro.json"))
    os.remove(b.p("RDPgiro.json"))
    rc, out, err = b.esegui("-n", "--openrally", "giro.gpx")
    verifica(rc == 1 and err == "gpxnotes-cli: giro.gpx: OPENRALLYgiro.gpx exists already: not converted.\n", err)
    rc, out, err = b.esegui("-n", "giro.gpx")
    verifica(rc == 0 and "GeoJSON" not in out and "OpenRally" not in out, out)


def file_corpus(b):
    """The real-world files: the few in tests/data/corpus, and the whole set beside the
    repository when it is there (else None in its place)."""
    file = sorted(glob.glob(os.path.join(b.dati, "corpus", "*.gpx")))
    condiviso = os.path.join(b.condivisi, "corpus")
    if not os.path.isdir(condiviso):
        print("skipped: the whole corpus, since %s is absent (the folder beside the repository that holds it "
              "in CI); only tests/data/corpus is converted" % condiviso)
        return file, False
    return file + sorted(glob.glob(os.path.join(condiviso, "*.gpx"))), True


def caso_corpus_con_esportazioni(b):
    """Every real-world file with both exports: each GeoJSON opens in GDAL with the document's
    features, each OpenRally GPX validates; a file the GPX cannot hold says so."""
    richiedi("ogrinfo", "xmllint")
    schemi = b.schemi_presenti()
    esportati = rifiutati = non_convertiti = note_con_cap = scarti = 0
    corpus, intero = file_corpus(b)
    for k, sorgente in enumerate(corpus):
        dove = b.p("f%03d" % k)
        os.makedirs(dove)
        nome = os.path.basename(sorgente)
        shutil.copy(sorgente, os.path.join(dove, nome))
        rc, out, err = b.esegui("-q", "--geojson", "--openrally", nome, dove=dove)
        titolo = nome[:-4]
        if not os.path.exists(os.path.join(dove, "ORIG" + titolo + ".json")):
            verifica(rc != 0 and not glob.glob(os.path.join(dove, "*.geojson")), "%s: %s" % (nome, err))
            non_convertiti += 1
            continue
        for doc in ("ORIG", "RDP"):
            percorso = os.path.join(dove, doc + titolo + ".geojson")
            documento = leggi_json(os.path.join(dove, doc + titolo + ".json"))
            verifica_con_gdal(percorso, verifica_geojson(percorso, documento, doc))
        openrally = os.path.join(dove, "OPENRALLY" + titolo + ".gpx")
        if os.path.exists(openrally):
            verifica(rc == 0, "%s: %s" % (nome, err))
            rdp = leggi_json(os.path.join(dove, "RDP" + titolo + ".json"))
            _, _, cap = verifica_openrally(b, openrally, rdp)
            for c, n in zip(cap, rdp["notes"]):
                if c is not None:
                    note_con_cap += 1
                    scarti += abs((c - n["bearing_out"] + 180) % 360 - 180) > 5
            esportati += 1
        else:
            verifica(rc == 2 and "OpenRally GPX not written" in err, "%s: %s" % (nome, err))
            rifiutati += 1
        shutil.rmtree(dove)
    print("%d files: %d with both exports, %d without the OpenRally GPX, %d not converted"
          % (len(corpus), esportati, rifiutati, non_convertiti))
    print("%d notes with a CAP: %d of them more than 5° from the documents' bearing_out" % (note_con_cap, scarti))
    verifica(esportati >= 4, "%d files exported" % esportati)
    if not schemi or not intero:
        raise Saltato("the folder beside the repository lacks the corpus or the OpenRally schemas: "
                      "what it has was checked")


CASI = {nome[len("caso_"):]: f for nome, f in globals().items() if nome.startswith("caso_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--versione", required=True)
    ap.add_argument("--dati", required=True)
    ap.add_argument("--condivisi", required=True)
    ap.add_argument("caso", choices=sorted(CASI))
    a = ap.parse_args()
    return esegui_caso(CASI[a.caso], Banco(a))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Synthetic data of realistic size for the benchmarks.

Writes a program directory like demo/: Stammdaten/ with the settings
(norvex.XML), the empty order and archive stores and the five cost-bearer
files in the data-packet form, and import/ with the invoices. Every IK, name
and address is invented. The output depends only on the arguments (the seed
included), never on the clock or the Python version.

    gen_data.py --out DIR [--iks 10000] [--links 40000] [--invoices 2000]
                [--cases 5] [--trips 4] [--positions 2] [--seed 1]

The cost-bearer directory: a few dozen data-accepting offices (logical
recipients, KT_ART "03"), computing centres (physical recipients, "04") and
paper offices ("05"); about 30 % cost bearers ("01") and the rest card IKs
("02") that refer to a cost bearer, some over a second card IK. The
assignment table holds referral ("01"), physical ("02"), logical ("03") and
paper ("09") links with state and district rows (including "99"), expired
and not-yet-valid rows; the cost bearers' rows are topped up with further
state rows until the table has --links rows. Addresses of kinds 1-3,
e-mail and FTP rows in the transfer table, the state and kind code lists.

Every invoice is valid: its provider is the one of the settings, its card IK
refers to its cost bearer in one step, the sums add up, and it routes to one
of the data recipients.
"""

import argparse
import os
import sys
from xml.sax.saxutils import quoteattr, escape

OWN_IK = "310845672"
LAND = "09"       # provider's state in the settings
BEZIRK = "05"     # provider's district
STATES = ["01", "02", "03", "04", "05", "06", "07", "08", "09", "10",
          "11", "12", "13", "14", "15", "16"]
STATE_NAMES = ["Schleswig-Holstein", "Hamburg", "Niedersachsen", "Bremen",
               "Nordrhein-Westfalen", "Hessen", "Rheinland-Pfalz",
               "Baden-Württemberg", "Bayern", "Saarland", "Berlin",
               "Brandenburg", "Mecklenburg-Vorpommern", "Sachsen",
               "Sachsen-Anhalt", "Thüringen"]
CITIES = [("24103", "Kiel"), ("20095", "Hamburg"), ("30159", "Hannover"),
          ("28195", "Bremen"), ("40210", "Düsseldorf"), ("65183", "Wiesbaden"),
          ("55116", "Mainz"), ("70173", "Stuttgart"), ("80331", "München"),
          ("66111", "Saarbrücken"), ("10117", "Berlin"), ("14467", "Potsdam"),
          ("19053", "Schwerin"), ("01067", "Dresden"), ("39104", "Magdeburg"),
          ("99084", "Erfurt")]
STREETS = ["Hauptstraße", "Bahnhofstraße", "Gartenweg", "Lindenallee",
           "Schulstraße", "Am Markt", "Kirchplatz", "Rosenweg", "Postfach"]
SURNAMES = ["Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer",
            "Wagner", "Becker", "Schulz", "Hoffmann", "Koch", "Richter",
            "Klein", "Wolf", "Schröder", "Neumann", "Schwarz", "Braun"]
FIRSTNAMES = ["Anna", "Karl", "Erika", "Hans", "Gisela", "Peter", "Ursula",
              "Jürgen", "Helga", "Werner", "Monika", "Klaus"]

FROM_2015 = "20150101T00:00:00000"
FROM_2020 = "20200101T00:00:00000"
TO_2019 = "20191231T00:00:00000"
FROM_2099 = "20990101T00:00:00000"


class Rng:
    """splitmix64: fixed output for a seed on every platform."""

    def __init__(self, seed):
        self.state = (seed * 0x9E3779B97F4A7C15 + 0x1234567) & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def pick(self, seq):
        return seq[self.below(len(seq))]


def ik_with_check(prefix8):
    """A nine-digit IK: eight digits and a check digit (weights 2,1,2,1,...
    over digits 3-8, cross sums, modulo 10)."""
    digits = [int(c) for c in prefix8]
    total = 0
    for i, d in enumerate(digits[2:8]):
        p = d * (2 if i % 2 == 0 else 1)
        total += p // 10 + p % 10
    return prefix8 + str(total % 10)


# ---------------------------------------------------------------- data packets

def field_xml(name, ftype="string", width=None):
    w = f' WIDTH="{width}"' if width else ""
    return f'      <FIELD attrname="{name}" fieldtype="{ftype}"{w}/>'


def write_packet(path, fields, rows):
    """fields: list of (name, type, width); rows: list of dicts (absent = null)."""
    names = [f[0] for f in fields]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n')
        out.write('<DATAPACKET Version="2.0">\n  <METADATA>\n    <FIELDS>\n')
        for f in fields:
            out.write(field_xml(*f) + "\n")
        out.write("    </FIELDS>\n    <PARAMS/>\n  </METADATA>\n  <ROWDATA>\n")
        for row in rows:
            attrs = " ".join(f"{n}={quoteattr(row[n])}" for n in names if n in row)
            out.write(f"    <ROW {attrs}/>\n")
        out.write("  </ROWDATA>\n</DATAPACKET>\n")


KT_BASE_FIELDS = [("K_IK", "string", 9), ("KT_ART", "string", 2), ("KT_KURZBEZ", "string", 40),
                  ("KT_KASSENART", "string", 2), ("KT_NAME1", "string", 30), ("KT_NAME2", "string", 30),
                  ("KT_NAME3", "string", 30), ("KT_NAME4", "string", 30),
                  ("KT_KTO_KONTONUMMER", "string", 10), ("KT_KTO_BANKBLZ", "string", 8),
                  ("KT_KTO_BANKBEZ", "string", 30), ("KT_KTO_INHABER", "string", 30), ("KT_ASP", "string", 30),
                  ("PAPIER_IK", "string", 9), ("DATEN_IK", "string", 9), ("DATENPHYS_IK", "string", 9),
                  ("VERWEISE", "string", 60), ("ZIELVERWEIS", "string", 60), ("FINAL_IK", "string", 9),
                  ("KOSTENTR_IK", "string", 9), ("ISKT", "string", 1), ("ISVERWEIS", "string", 1),
                  ("ISDATEN", "string", 1), ("ISPAPIER", "string", 1), ("ISDATENPHYS", "string", 1),
                  ("KT_VALIDFROM", "dateTime", None), ("KT_VALIDTO", "dateTime", None)]
ZUORDN_FIELDS = [("K_IK", "string", 9), ("Z_ART", "string", 2), ("IK_PARTNER", "string", 9),
                 ("Z_LESTANDORTLAND", "string", 2), ("Z_LESTANDORTBEZIRK", "string", 2),
                 ("Z_LEART", "string", 2), ("Z_LEGRUPPE", "string", 2), ("Z_DATENLIEFERART", "string", 2),
                 ("Z_MEDIUM", "string", 2), ("IK_ABRECHNUNGSTELLE", "string", 9), ("ISDATEN", "string", 1),
                 ("ISPAPIER", "string", 1), ("Z_VALIDFROM", "dateTime", None), ("Z_VALIDTO", "dateTime", None)]
ANSCHRIFT_FIELDS = [("K_IK", "string", 9), ("ANS_ART", "string", 1), ("ANS_PLZ", "string", 10),
                    ("ANS_ORT", "string", 40), ("ANS_STRASSE", "string", 40),
                    ("ANS_VALIDFROM", "dateTime", None), ("ANS_VALIDTO", "dateTime", None)]
TRANSFER_FIELDS = [("K_IK", "string", 9), ("DFU_PROTOKOLL", "string", 3), ("DFU_BENUTZER", "string", 30),
                   ("DFU_KANAL", "string", 70), ("DFU_ZEITVON", "string", 4), ("DFU_ZEITBIS", "string", 4),
                   ("DFU_TAGE", "string", 7), ("DFU_VALIDFROM", "dateTime", None),
                   ("DFU_VALIDTO", "dateTime", None), ("UEM_MEDIUM", "string", 1), ("UEM_PARAM", "string", 2),
                   ("UEM_ZEICHENSATZ", "string", 2), ("UEM_KOMPRIMIERUNG", "string", 2), ("DAKOTA", "string", 1)]
KEY_FIELDS = [("KTS_SNAME", "string", 10), ("KTS_KEY", "string", 10), ("KTS_TEXT", "string", 60)]


def link(ik, art, partner, land="99", bezirk="99", leart="00", lieferart="99", valid_from=FROM_2015,
         valid_to=None):
    row = {"K_IK": ik, "Z_ART": art, "IK_PARTNER": partner, "Z_LESTANDORTLAND": land,
           "Z_LESTANDORTBEZIRK": bezirk, "Z_LEART": leart, "Z_LEGRUPPE": "06", "Z_DATENLIEFERART": lieferart,
           "Z_MEDIUM": "1", "IK_ABRECHNUNGSTELLE": "",
           "ISDATEN": "T" if art in ("02", "03") else "F", "ISPAPIER": "T" if art == "09" else "F"}
    if valid_from:
        row["Z_VALIDFROM"] = valid_from
    if valid_to:
        row["Z_VALIDTO"] = valid_to
    return row


def kt_row(ik, art, kurz, flags, **extra):
    row = {"K_IK": ik, "KT_ART": art, "KT_KURZBEZ": kurz, "KT_KASSENART": "01", "KT_NAME1": kurz[:30],
           "KT_NAME2": "Abrechnung", "ISKT": "F", "ISVERWEIS": "F", "ISDATEN": "F", "ISPAPIER": "F",
           "ISDATENPHYS": "F", "KT_VALIDFROM": FROM_2015}
    for f in flags:
        row[f] = "T"
    row.update(extra)
    return row


def address(rng, ik, kind, n):
    plz, ort = rng.pick(CITIES)
    street = f"{rng.pick(STREETS)} {1 + n % 97}"
    return {"K_IK": ik, "ANS_ART": kind, "ANS_PLZ": plz, "ANS_ORT": ort, "ANS_STRASSE": street,
            "ANS_VALIDFROM": FROM_2015}


def transfer(ik, proto, kanal, dakota, valid_from=FROM_2015, valid_to=None):
    row = {"K_IK": ik, "DFU_PROTOKOLL": proto, "DFU_BENUTZER": "", "DFU_KANAL": kanal, "DFU_ZEITVON": "0000",
           "DFU_ZEITBIS": "2400", "DFU_TAGE": "1234567", "DFU_VALIDFROM": valid_from, "UEM_MEDIUM": "1",
           "UEM_PARAM": "00", "UEM_ZEICHENSATZ": "I7", "UEM_KOMPRIMIERUNG": "00", "DAKOTA": dakota}
    if valid_to:
        row["DFU_VALIDTO"] = valid_to
    return row


def generate_kt(args, rng, stamm):
    n = args.iks
    n_log, n_phys, n_paper = 24, 12, 8
    n_recip = n_log + n_phys + n_paper
    n_kt = max(1, (n - n_recip) * 3 // 10)
    n_card = max(0, n - n_recip - n_kt)

    logical = [ik_with_check(f"661{i:05d}") for i in range(n_log)]
    physical = [ik_with_check(f"663{i:05d}") for i in range(n_phys)]
    paper = [ik_with_check(f"667{i:05d}") for i in range(n_paper)]
    kts = [ik_with_check(f"10{i:06d}") for i in range(n_kt)]
    cards = [ik_with_check(f"18{i:06d}") for i in range(n_card)]

    base, links, addrs, trans = [], [], [], []

    # Recipients. The last four logical offices pass the data on to another
    # logical office ("03" chain of two hops).
    for i, ik in enumerate(logical):
        base.append(kt_row(ik, "03", f"DAS Synth {i:02d}", ["ISDATEN"]))
        addrs.append(address(rng, ik, "1", i))
        trans.append(transfer(ik, "070", f"das{i:02d}@das-synth.example", "2"))
        if i >= n_log - 4:
            links.append(link(ik, "03", logical[i - 4]))
        else:
            links.append(link(ik, "03", ik))  # points to itself: end of the chain
    for i, ik in enumerate(physical):
        base.append(kt_row(ik, "04", f"Rechenzentrum Synth {i:02d}", ["ISDATENPHYS"]))
        addrs.append(address(rng, ik, "1", i))
        trans.append(transfer(ik, "070", f"alt{i:02d}@rz-synth.example", "2", FROM_2015, TO_2019))
        trans.append(transfer(ik, "016", f"ftp{i:02d}.rz-synth.example", " ", FROM_2020))
        trans.append(transfer(ik, "070", f"  daten{i:02d}@rz-synth.example  ", "2", FROM_2020))
    for i, ik in enumerate(paper):
        base.append(kt_row(ik, "05", f"Belegannahme Synth {i:02d}", ["ISPAPIER"]))
        addrs.append(address(rng, ik, "3", i))
        if i % 2 == 0:
            addrs.append(address(rng, ik, "1", i + 1))

    # Cost bearers: logical recipient by state and district rows; physical
    # and paper recipients by their own links. One in ten has the fixed
    # columns instead.
    for i, ik in enumerate(kts):
        fixed = i % 10 == 9
        extra = {}
        if fixed:
            extra = {"DATEN_IK": logical[i % n_log], "DATENPHYS_IK": physical[(i + 3) % n_phys],
                     "PAPIER_IK": paper[(i + 1) % n_paper]}
        elif i % 10 == 4:
            extra = {"DATEN_IK": "*"}
        row = kt_row(ik, "01", f"Kasse Synth {i:05d}", ["ISKT"], KT_KTO_KONTONUMMER=f"{1000000000 + i}",
                     KT_KTO_BANKBLZ="21050000", KT_KTO_BANKBEZ="Synthbank", **extra)
        base.append(row)
        addrs.append(address(rng, ik, "1", i))
        if i % 3 == 0:
            addrs.append(address(rng, ik, "2", i + 7))
        if i % 5 == 0:
            addrs.append(address(rng, ik, "3", i + 11))
        log_ik = logical[rng.below(n_log)]
        other = logical[rng.below(n_log)]
        links.append(link(ik, "03", other, valid_from=FROM_2015, valid_to=TO_2019))  # expired
        links.append(link(ik, "03", log_ik, valid_from=FROM_2020))
        links.append(link(ik, "03", logical[(i + 5) % n_log], land=LAND, bezirk=BEZIRK))
        links.append(link(ik, "03", logical[(i + 7) % n_log], land="01", valid_from=FROM_2099))  # future
        links.append(link(ik, "02", physical[rng.below(n_phys)]))
        links.append(link(ik, "02", physical[rng.below(n_phys)], land="05"))
        links.append(link(ik, "09", paper[rng.below(n_paper)], leart="41"))  # fails the paper rules
        links.append(link(ik, "09", paper[rng.below(n_paper)], leart="46", lieferart="24", valid_from=FROM_2020))

    # Card IKs: one in ten refers over a second card IK.
    for i, ik in enumerate(cards):
        target = kts[rng.below(n_kt)]
        two_step = i % 10 == 9 and i > 0
        partner = cards[i - 1] if two_step else target
        base.append(kt_row(ik, "02", f"Karte Synth {i:05d}", ["ISVERWEIS"], FINAL_IK=target))
        links.append(link(ik, "01", partner))
        if i % 4 == 0:
            addrs.append(address(rng, ik, "1", i))

    # Further state rows of the cost bearers up to the wanted table size.
    i = 0
    other_states = [s for s in STATES if s != LAND]
    while len(links) < args.links and n_kt:
        ik = kts[i % n_kt]
        state = other_states[(i // n_kt + i) % len(other_states)]
        art = "03" if i % 3 else "02"
        partner = logical[rng.below(n_log)] if art == "03" else physical[rng.below(n_phys)]
        links.append(link(ik, art, partner, land=state, bezirk="99" if i % 2 else f"{1 + i % 9:02d}"))
        i += 1

    # File order is not key order: the tables have their sorting to do.
    def shuffle(rows):
        for k in range(len(rows) - 1, 0, -1):
            j = rng.below(k + 1)
            rows[k], rows[j] = rows[j], rows[k]

    shuffle(base)
    shuffle(links)
    shuffle(addrs)

    keys = [{"KTS_SNAME": "KT804", "KTS_KEY": s, "KTS_TEXT": t} for s, t in zip(STATES, STATE_NAMES)]
    keys.append({"KTS_SNAME": "KT804", "KTS_KEY": "99", "KTS_TEXT": "alle Bundesländer"})
    for code, text in [("01", "Kostenträger"), ("02", "Versichertenkarte"), ("03", "Datenannahmestelle"),
                       ("04", "Rechenzentrum"), ("05", "Papierannahmestelle")]:
        keys.append({"KTS_SNAME": "KTART", "KTS_KEY": code, "KTS_TEXT": text})

    write_packet(os.path.join(stamm, "KT_BASE.XML"), KT_BASE_FIELDS, base)
    write_packet(os.path.join(stamm, "KT_ZUORDN.XML"), ZUORDN_FIELDS, links)
    write_packet(os.path.join(stamm, "KT_ANSCHRIFT.XML"), ANSCHRIFT_FIELDS, addrs)
    write_packet(os.path.join(stamm, "KT_TRANSFER.XML"), TRANSFER_FIELDS, trans)
    write_packet(os.path.join(stamm, "KT_KEY.XML"), KEY_FIELDS, keys)

    # Card IKs that reach their cost bearer in one step carry the invoices.
    card_target = {}
    for row in base:
        if row["KT_ART"] == "02":
            card_target[row["K_IK"]] = row["FINAL_IK"]
    direct = [(c, card_target[c]) for i, c in enumerate(cards) if not (i % 10 == 9 and i > 0)]
    return {"iks": len(base), "links": len(links), "addresses": len(addrs), "transfer": len(trans),
            "direct_cards": direct, "kts": kts}


# ---------------------------------------------------------------- program directory

def write_settings(stamm):
    rows = [("EINR_IK", OWN_IK), ("EINR_NAME1", "Fahrdienst Synth GmbH"), ("EINR_STRASSE", "Hauptstr. 1"),
            ("EIN_PLZORT", "80331 München"), ("EINR_LAND", LAND), ("EINR_BEZIRK", BEZIRK),
            ("MAXTRANSFER", "0"), ("SYST_VERF", "0"), ("SYST_ART", "0"), ("SYST_ZUSF", "T"),
            ("VERSION", "10"), ("VERSION_DATUM", "01.01.2024"), ("DTAREFMIN", "1000")]
    write_packet(os.path.join(stamm, "norvex.XML"), [("Key", "string", 20), ("Value", "string", 200)],
                 [{"Key": k, "Value": v} for k, v in rows])
    write_packet(os.path.join(stamm, "Auftraege.xml"),
                 [("A_ID", "i4", None), ("A_HANDLE", "string", 40), ("A_ERZEUGT", "dateTime", None),
                  ("A_ENC", "dateTime", None), ("A_VERSANDT", "dateTime", None),
                  ("A_ABS_EIGN_IK", "string", 9), ("A_EMPF_IK", "string", 9), ("A_EMPF_NAME", "string", 40),
                  ("A_EMPF_EMAIL", "string", 60), ("A_TRANSFER", "string", 8), ("DTAREF", "string", 9)], [])
    write_packet(os.path.join(stamm, "Rechnungen.xml"),
                 [("R_ID", "i4", None), ("R_NUMMER", "string", 14), ("R_DATUM", "date", None),
                  ("R_BETRAG", "r8", None), ("R_FILENAME", "string", 255), ("R_HANDLE", "string", 40),
                  ("R_STATUS", "string", 10)], [])


def money(cents):
    return f"{cents // 100}.{cents % 100:02d}"


def el(out, indent, name, value):
    if value is None or value == "":
        out.append(f"{indent}<{name}/>")
    else:
        out.append(f"{indent}<{name}>{escape(str(value))}</{name}>")


def write_invoice(path, number, seq, card, kt, rng, args):
    grund, per_km, zuza = 400, 215, 500  # cents
    cases = []
    total_brutto = total_zuza = 0
    trip_id = seq * 1000
    pos_id = seq * 10000
    for c in range(args.cases):
        trips = []
        case_brutto = case_zuza = 0
        for t in range(args.trips):
            km = 3 + rng.below(40)
            positions = [("6100001", 1, grund, "Grundpauschale"), ("6100002", km, per_km, "Kilometer")]
            for extra in range(max(0, args.positions - 2)):
                positions.append((f"61000{3 + extra % 7:02d}", 1, 150, "Zuschlag"))
            positions = positions[:max(1, args.positions)]
            brutto = sum(m * p for _, m, p, _ in positions)
            # The co-payment never exceeds the trip's price.
            trip_zuza = min(zuza, brutto)
            trip_id += 1
            trips.append((trip_id, 1 + (t + c * 3) % 27, km, brutto, trip_zuza, positions))
            case_brutto += brutto
            case_zuza += trip_zuza
        cases.append((c, trips, case_brutto, case_zuza))
        total_brutto += case_brutto
        total_zuza += case_zuza

    i = "  "
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<Rechnung>"]
    for name, value in [("RechID", seq), ("SaRechNr", number), ("EinzelRechNr", "1"), ("RechDatum", "2024-11-05"),
                        ("IKLE", OWN_IK), ("IKKT", kt), ("IKPat", card), ("RBetragBrutto", money(total_brutto)),
                        ("RBetragNetto", money(total_brutto - total_zuza)), ("RBetragZuZa", money(total_zuza)),
                        ("Name1", "Fahrdienst Synth GmbH"), ("Name2", "Hauptstr. 1"), ("Name3", "80331 München"),
                        ("Name4", "")]:
        el(out, i, name, value)
    for c, trips, case_brutto, case_zuza in cases:
        out.append(f"{i}<AbrFall>")
        ii = i * 2
        plz, ort = rng.pick(CITIES)
        street = f"{rng.pick(STREETS)} {1 + rng.below(90)}"
        for name, value in [("ARechID", seq), ("AbrFallID", seq * 10 + c), ("IKPat", card), ("IKLE", OWN_IK),
                            ("VersNum", f"A{rng.below(10**9):09d}"), ("Status", "10000"),
                            ("VONum", f"{seq * 10 + c:07d}"), ("Nachname", rng.pick(SURNAMES)),
                            ("Vorname", rng.pick(FIRSTNAMES)),
                            ("Geb", f"19{30 + rng.below(60)}-{1 + rng.below(12):02d}-{1 + rng.below(28):02d}"),
                            ("Strasse", street), ("Plz", plz), ("Ort", ort), ("ArztN", "123456789"),
                            ("BSN", "987654321"), ("VODatum", "2024-10-01"), ("ZuzaKennz", "3"), ("Unfall", ""),
                            ("BVG", ""), ("GenZeich", ""), ("GenDatum", ""), ("GenArt", "E1"), ("FallInfo", ""),
                            ("BetragBrutto", money(case_brutto)), ("BetragZuZaSum", money(case_zuza)),
                            ("BetragZuZaPausch", "0.00")]:
            el(out, ii, name, value)
        for trip_id, day, km, brutto, trip_zuza, positions in trips:
            out.append(f"{ii}<Leistung>")
            iii = ii + i
            for name, value in [("LRechID", seq), ("LAbrFallID", seq * 10 + c), ("LeistID", trip_id),
                                ("Datum", f"2024-10-{day:02d}"), ("ZuZaArt", "02"), ("ZuZaBetrag", money(trip_zuza)),
                                ("BruttoSum", money(brutto)), ("KM", km), ("ZEIT1", "0900"), ("ZEIT2", "0933"),
                                ("DAUER", "33"), ("VON_LAND", ""), ("NACH_LAND", ""), ("VON_PLZ", plz),
                                ("NACH_PLZ", "80336"), ("VON_ORT", ort), ("NACH_ORT", "München"),
                                ("VON_STRASSE", street), ("NACH_STRASSE", "Klinikallee 1"), ("IKLE", OWN_IK),
                                ("EinzelReNr", "1"), ("WagenNr", "4")]:
                el(out, iii, name, value)
            for p, (posnum, menge, preis, text) in enumerate(positions):
                out.append(f"{iii}<EF>")
                iv = iii + i
                pos_id += 1
                for name, value in [("EFRechID", seq), ("EFAbrFallID", seq * 10 + c), ("EFLeistID", trip_id),
                                    ("MEINEID", pos_id), ("Tarif", "46AB123"), ("PosNum", posnum),
                                    ("Menge", menge), ("EPreis", money(preis)), ("USt", "7"), ("Text", text)]:
                    el(out, iv, name, value)
                out.append(f"{iii}</EF>")
            out.append(f"{ii}</Leistung>")
        out.append(f"{i}</AbrFall>")
    out.append("</Rechnung>")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", required=True, help="program directory to write (created)")
    ap.add_argument("--iks", type=int, default=10000)
    ap.add_argument("--links", type=int, default=None, help="assignment rows (default 4 per IK)")
    ap.add_argument("--invoices", type=int, default=2000)
    ap.add_argument("--cases", type=int, default=5)
    ap.add_argument("--trips", type=int, default=4)
    ap.add_argument("--positions", type=int, default=2)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args(argv)
    if args.links is None:
        args.links = 4 * args.iks
    if args.iks < 100:
        ap.error("--iks must be at least 100")

    stamm = os.path.join(args.out, "Stammdaten")
    imp = os.path.join(args.out, "import")
    os.makedirs(stamm, exist_ok=True)
    os.makedirs(imp, exist_ok=True)
    rng = Rng(args.seed)
    info = generate_kt(args, rng, stamm)
    write_settings(stamm)

    # Invoices: their cost bearers are drawn from a pool so that a batch
    # goes to a few dozen data recipients.
    direct = info["direct_cards"]
    pool = [direct[rng.below(len(direct))] for _ in range(min(60, len(direct)))]
    inv_rng = Rng(args.seed * 7919 + 1)
    for k in range(args.invoices):
        card, kt = pool[inv_rng.below(len(pool))]
        number = f"S{args.seed % 100:02d}-{k + 1:07d}"
        write_invoice(os.path.join(imp, f"{number}.xml"), number, k + 1, card, kt, inv_rng, args)
    print(f"{args.out}: {info['iks']} IKs, {info['links']} assignment rows, {info['addresses']} addresses, "
          f"{info['transfer']} transfer rows, {args.invoices} invoices "
          f"({args.cases} cases x {args.trips} trips x {args.positions} positions)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

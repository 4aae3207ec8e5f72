#pragma once

#include "entry/LeistungVorgabe.h"

#include <QString>

#include <functional>

namespace norvex {

class TRechnungBearbeitung;

// Templates of insured persons and the shared ride ("Mehrpersonentransport")
// on the invoice editor's current records, without a window: saving the
// current case as a template, applying the current template of the master
// data to the case, the surname hint, and collecting what trip entry is
// prepared with when a further patient rode along with the first case's
// patient. The editor window shows the questions and messages through the
// sinks and opens the windows. Everything here works in editable mode only.
class TVorlagen {
public:
    // A Yes/No question, true for Yes; an information message.
    using Frage = std::function<bool(const QString& text)>;
    using Meldung = std::function<void(const QString& text)>;

    explicit TVorlagen(TRechnungBearbeitung& rechnung);

    Frage Ask;
    Meldung Info;

    // "als Vorlage speichern": the template with the case's insurance
    // number, names and birth date (without regard to case) is updated when
    // the user agrees, otherwise a new one is added; the case's identity,
    // insurance and prescription data are copied, the usual destination is
    // taken from the current trip, and "Vorlage wurde gespeichert." is
    // shown. False (nothing done) without a current case. The template file
    // is written when the editor or the template window closes.
    bool AlsVorlageSpeichern();

    // Applies the current template of the master data to the current case
    // (a case is inserted when there is none): the person's data, the
    // approval kind, the insurer IK (asking before the invoice's cost
    // bearer is changed to it), the usual destination and the remark, which
    // is shown when not empty. The template window has chosen the template.
    void VorlageUebernehmen();

    // Whether a template's surname begins with the typed text (without
    // regard to case), and the surname input's hint for it.
    bool NachnameInVorlagen(const QString& text);
    static QString NachnameHinweis(bool gefunden);

    // The shared ride: what happened, and for Vorbereitet the preset for
    // trip entry and the case the new trips belong to (current again).
    struct TMehrpersonen {
        enum class Ergebnis {
            Meldung,     // the explanation was shown, nothing else happened
            Abgebrochen, // saving failed (its warning was shown)
            Vorbereitet, // trip entry is to be shown with Vorgabe
        };
        Ergebnis ergebnis = Ergebnis::Meldung;
        TLeistungVorgabe Vorgabe;
        qint64 AbrFallID = 0;
    };
    // With at most one case, or on the first case, only shows its message.
    // Otherwise saves and reloads the invoice, recalculates, collects the
    // dates of the first case's trips, the destination, times and km of its
    // first trip and that trip's first position, and makes the case current
    // again by its prescription number.
    TMehrpersonen Mehrpersonentransport();

    static QString MeldungEineVerordnung();
    static QString MeldungErsteVerordnung();
    static QString FrageAktualisieren(const QString& vorname, const QString& nachname, const QString& geb,
                                      const QString& versNum);
    static QString FrageKostentraeger();

private:
    TRechnungBearbeitung& m_rechnung;
};

} // namespace norvex

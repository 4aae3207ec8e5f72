#pragma once

#include "core/Dates.h"

#include <QString>

namespace norvex {

// The values a new invoice starts with in the editor: the number the user
// entered, "EinzelRechNr" "1", today as "RechDatum", the provider from the
// settings (EINR_IK, EINR_NAME1, EINR_STRASSE, EIN_PLZORT), the cost bearer
// last chosen ("Letzte_KT_IK" of norvex.ini), and the editor's caption.
struct TNeueRechnung {
    QString SaRechNr;
    QString EinzelRechNr;
    DateTimeValue RechDatum = 0; // whole day
    QString IKLE;
    QString Name1;
    QString Name2;
    QString Name3;
    QString IKKT;
    QString Caption; // "Rechnung: " + number
};

// What the baskets ask of the invoice editor, the one instance the main
// window keeps for the program's life. GUI-free, so that the basket
// operations and their tests work with any editor; the window connects the
// real one.
class TRechnungEditor {
public:
    virtual ~TRechnungEditor() = default;

    // Loads the invoice file with this full path (empty: closes the invoice);
    // always leaves the editor read-only. Throws norvex::Error ("Datei %s
    // nicht gefunden.", a parse error) when it cannot.
    virtual void LoadRechnung(const QString& path) = 0;
    // Switches between editable and read-only.
    virtual void SetEditierbar(bool value) = 0;
    // For a new invoice, after LoadRechnung and SetEditierbar(true): puts the
    // invoice record into edit state, sets "SaRechNr", "EinzelRechNr",
    // "RechDatum", "IKLE", "Name1".."Name3" and "IKKT", sets the caption and
    // focuses the invoice date.
    virtual void NeueRechnungVorbereiten(const TNeueRechnung& werte) = 0;
    // Centres the editor on the screen and shows it modally; returns when
    // it was closed.
    virtual void ShowModal() = 0;
    // Read after ShowModal: the user asked for the invoice file to be
    // deleted (or closed the untouched empty invoice).
    virtual bool DeleteOnClose() const = 0;
};

} // namespace norvex

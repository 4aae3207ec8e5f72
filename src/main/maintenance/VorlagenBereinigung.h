#pragma once

#include "core/Dates.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace norvex {

class RecordRef;
class TdmVerwaltung;
class TProgramSession;
class TWartungHost;

// The clean-up of the master-data templates on the tab "Verwaltung": the
// insured persons ("Versicherte.xml") and addresses ("Adressen.xml") that no
// invoice of the last days uses are deleted, after a save copy
// (".sik_xml") that "zurück" restores.
//
// Keys: a person is Nachname~Vorname~Geb~VersNum, an address
// plz~ort~strasse; they are compared without regard to case.
class TVorlagenBereinigung {
public:
    enum class Art { Adressen, Versicherte };

    TVorlagenBereinigung(TProgramSession& session, TdmVerwaltung& dm, TWartungHost& host);

    // "Bereinigung vorbereiten": asks (OK/Abbrechen); then lists the
    // archived invoices dated `tage` days before `heute` or later, opens
    // each and collects the keys of its billing cases and of the "from" and
    // "to" addresses of their trips. False when the user cancelled.
    bool Vorbereiten(int tage, DateTimeValue heute);
    // The lists as shown: the invoice files searched; the person keys in use
    // ("-> Fehler: " + path for a file that is missing or unreadable) and the
    // address keys in use, each ending with the count line.
    const QStringList& Zubereinigen() const { return m_zubereinigen; }
    const QStringList& Vorlagen() const { return m_vorlagen; }
    const QStringList& Adressen() const { return m_adressen; }
    // Whether at least one key was found (the "Bereinigung durchführen"
    // button of that list is shown only then).
    bool Gefunden(Art art) const;

    // "Bereinigung durchführen": the save copy ("Sicherung"), then every row
    // of the table whose key is not in use is deleted and the file written.
    // The lines of the result list. Nothing is deleted while no key of this
    // kind was found.
    QStringList Durchfuehren(Art art);
    // "Sicherung": copies the master file to its ".sik_xml" (asking before
    // it replaces an older copy). True when a copy was made.
    bool Sichern(Art art);
    // "zurück": copies the ".sik_xml" back over the master file, after
    // asking. True when restored.
    bool Zurueck(Art art);

    static QString PersonKey(const RecordRef& row);
    static QString AdressKey(const QString& plz, const QString& ort, const QString& strasse);
    // The save copy of a master file: ".xml" replaced by ".sik_xml".
    static QString SicherungsDatei(const QString& masterFile);

private:
    // Closes the table (its pending changes written) and returns its file.
    QString release(Art art);
    void sammle(const QString& path, int& faelle, int& neuePersonen, int& adressen, int& neueAdressen);

    TProgramSession& m_session;
    TdmVerwaltung& m_dm;
    TWartungHost& m_host;
    QStringList m_zubereinigen;
    QStringList m_vorlagen;
    QStringList m_adressen;
    QSet<QString> m_personKeys;  // case folded
    QSet<QString> m_adressKeys;  // case folded
};

} // namespace norvex

#pragma once

#include <QString>

#include <functional>

namespace norvex {

class TProgramSession;

// What an operation wants shown afterwards: nothing, an information or a
// warning with its text.
struct TMeldung {
    enum class Art { Keine, Info, Warnung };
    Art art = Art::Keine;
    QString text;
};

// The transfer-number maintenance below the settings ("Dateinr suchen" and
// its buttons) on the loaded data of a session. Without a complete start-up
// every operation answers with the warning "Startup nicht beendet.". Failures
// of the stores pass as norvex::Error.
class TDtaRefWartung {
public:
    explicit TDtaRefWartung(TProgramSession& session);

    // "Suchen": the order store's description of the data files with the
    // interchange reference in `entry` (-1 when not a number), cut to 200
    // characters, or "nicht gefunden".
    TMeldung Suchen(const QString& entry) const;
    // "DTA-Ref": the transfer-number snapshot of kind "NONE" into the logs
    // directory; "beendet".
    TMeldung DtaRef();
    // "MaxDtaRef": the highest transfer number of the cost-bearer table.
    TMeldung MaxDtaRef();
    // "NormDtaRef": `entry` must not be blank ("Nummer angeben."); its value
    // (0 when not a number) becomes "DTAREFMIN", `saveSettings` saves the
    // settings (false: it failed and showed why; nothing further happens),
    // and every transfer number below the minimum is raised to it; "fertig".
    TMeldung NormDtaRef(const QString& entry, const std::function<bool()>& saveSettings);
    // "ResetDtaRef": clears every transfer number; "fertig".
    TMeldung ResetDtaRef();
    // "DB Funktion": the column "DTAREF" into the stored layouts of the
    // cost-bearer table and the order store where it is missing.
    TMeldung DBFunktion();

private:
    bool started() const;

    TProgramSession& m_session;
};

} // namespace norvex

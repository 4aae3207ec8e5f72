#pragma once

// A stand-in for the invoice editor: records every call the baskets make on
// it and runs `onShow` in place of the modal editor (where a test plays the
// user who edits the invoice file).

#include "main/session/RechnungEditor.h"

#include <QStringList>

#include <functional>

namespace norvex::testing {

class RecordingEditor : public TRechnungEditor {
public:
    QStringList calls;
    QString loaded;      // the path of the last LoadRechnung
    TNeueRechnung werte; // the values of the last NeueRechnungVorbereiten
    bool deleteOnClose = false;
    std::function<void(const QString& path)> onShow;

    void LoadRechnung(const QString& path) override
    {
        calls << QStringLiteral("LoadRechnung ") + path;
        loaded = path;
    }
    void SetEditierbar(bool value) override { calls << QStringLiteral("SetEditierbar %1").arg(value); }
    void NeueRechnungVorbereiten(const TNeueRechnung& w) override
    {
        calls << QStringLiteral("NeueRechnungVorbereiten");
        werte = w;
    }
    void ShowModal() override
    {
        calls << QStringLiteral("ShowModal");
        if (onShow)
            onShow(loaded);
    }
    bool DeleteOnClose() const override { return deleteOnClose; }
};

} // namespace norvex::testing

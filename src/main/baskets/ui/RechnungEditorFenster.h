#pragma once

#include "main/session/RechnungEditor.h"

#include <memory>

namespace norvex {

class TFrameHost;
class TformXMLRechnung6;

// The invoice editor window as the baskets open it: one instance for the
// program's life, created on first use (after start-up, when the cost-bearer
// directory is there), with "norvex.ini" of the master data directory, the
// main window's log, and its print commands shown in the invoice preview.
class TRechnungEditorFenster : public TRechnungEditor {
public:
    explicit TRechnungEditorFenster(TFrameHost& main);
    ~TRechnungEditorFenster() override;

    void LoadRechnung(const QString& path) override;
    void SetEditierbar(bool value) override;
    void NeueRechnungVorbereiten(const TNeueRechnung& werte) override;
    void ShowModal() override;
    bool DeleteOnClose() const override;

    // The window (created when needed).
    TformXMLRechnung6& Form();

private:
    TFrameHost& m_main;
    std::unique_ptr<TformXMLRechnung6> m_form;
};

} // namespace norvex

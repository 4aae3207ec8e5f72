#pragma once

#include <QDialog>

class QLabel;

namespace norvex {

// The busy window shown modally while an outside program works: caption
// "Verarbeitung", no border icons, no button, one large bold line. The user
// cannot close it; it ends only through Finish (the main window's
// CloseBusy), with the result OK.
class TFormBusy : public QDialog {
    Q_OBJECT

public:
    explicit TFormBusy(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const;
    // Ends the modal showing with the result OK.
    void Finish();

public Q_SLOTS:
    // Escape and every other way of rejecting: refused.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* lblBusy = nullptr;
    bool m_finishing = false;
};

} // namespace norvex

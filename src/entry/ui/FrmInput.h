#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace norvex {

// The input dialog for one value with explanatory lines: an information box
// filled by the caller, a label with a multi-line input, a label with a
// one-line input, "OK" (the default button) and "Abbrechen". Created by the
// caller and released after use. The multi-line input takes Enter as a line
// break only when it is taller than 25 pixels; otherwise Enter triggers "OK".
class TfrmInput : public QDialog {
    Q_OBJECT

public:
    explicit TfrmInput(QWidget* parent = nullptr);

    // The lines of the information box.
    void SetInfo(const QStringList& lines);
    // Hides the first label and the multi-line input, as every caller of
    // this program does.
    void HideMultiLine();

    QPlainTextEdit* memoInfo = nullptr;
    QLabel* lblEingabe1 = nullptr;
    QPlainTextEdit* memoEingabe = nullptr;
    QLabel* lblEingabe2 = nullptr;
    QLineEdit* editEingabe = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnAbbrechen = nullptr;

    // True when the multi-line input takes Enter as a line break (decided
    // each time the dialog becomes active).
    bool MultiLineTakesEnter() const { return m_memoTakesEnter; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_memoTakesEnter = false;
};

} // namespace norvex

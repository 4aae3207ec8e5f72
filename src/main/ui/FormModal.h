#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace norvex {

// The information window: either the program information under the main
// window's picture, or the lines of a text file in a fixed-pitch box. Created
// once and reused; each mode is shown modally.
class TformModal : public QDialog {
    Q_OBJECT

public:
    explicit TformModal(QWidget* parent = nullptr);

    // Lends `picture` to the window while it is shown and gives it back to
    // its layout place afterwards, also when showing fails.
    void ShowProgramInfo(QWidget* picture, const QString& name, const QString& version);
    // The lines of `fileName`; a file that cannot be read shows why instead.
    void ShowFile(const QString& fileName, const QString& caption);

private:
    QStackedWidget* m_pages = nullptr;
    QWidget* m_infoPage = nullptr;
    QWidget* m_pictureSlot = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblVersion = nullptr;
    QPlainTextEdit* m_memo = nullptr;
};

} // namespace norvex

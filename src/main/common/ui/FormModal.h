#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace norvex {

// The information window, created once and reused, shown modally with only
// the system menu among the border icons. Two modes: the program
// information under the main window's picture, or the text of a file (a
// cover sheet) in a fixed-pitch font.
class TformModal : public QDialog {
    Q_OBJECT

public:
    explicit TformModal(QWidget* parent = nullptr);

    // Lends `picture` to the window while it is shown and gives it back to
    // its layout place afterwards, also when showing fails.
    void ShowProgramInfo(QWidget* picture, const QString& name, const QString& version);

    // Loads the lines of the text file (UTF-8, else the 8-bit text cover
    // sheets are written in) and shows them. Throws norvex::Error naming the
    // file when it cannot be read; the window is not shown then.
    void ShowFile(const QString& path);

private:
    // Fills the window with the file's text without showing it.
    void LoadFile(const QString& path);

    QStackedWidget* m_pages = nullptr;
    QPlainTextEdit* memoFile = nullptr;
    QWidget* m_pictureSlot = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblVersion = nullptr;
};

} // namespace norvex

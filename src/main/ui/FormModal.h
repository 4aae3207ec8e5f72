#pragma once

#include <QDialog>

class QLabel;

namespace norvex {

// The information window with the program information under the main
// window's picture. Created once and reused; shown modally.
class TformModal : public QDialog {
    Q_OBJECT

public:
    explicit TformModal(QWidget* parent = nullptr);

    // Lends `picture` to the window while it is shown and gives it back to
    // its layout place afterwards, also when showing fails.
    void ShowProgramInfo(QWidget* picture, const QString& name, const QString& version);

private:
    QWidget* m_pictureSlot = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblVersion = nullptr;
};

} // namespace norvex

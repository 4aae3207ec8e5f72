#pragma once

#include "main/common/ui/FrameHost.h"

class QPlainTextEdit;

namespace norvex {

// The tab "&Protokoll": the running log in a fixed-pitch font.
class TLogPage : public TPage {
    Q_OBJECT

public:
    explicit TLogPage(QWidget* parent = nullptr);

    // Appends one finished log line.
    void Append(const QString& line);

private:
    QPlainTextEdit* memoLog = nullptr;
};

} // namespace norvex

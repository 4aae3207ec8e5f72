#pragma once

#include <QStringList>
#include <QWidget>

namespace norvex {

// The tab "Bild" of the invoice editor: the prescription form for patient
// transport, drawn in the colours of the printed form, with the fields of
// the current case written into its boxes as the doctor's form shows them.
class TRezeptBild : public QWidget {
    Q_OBJECT

public:
    // What the form shows, as text.
    struct Felder {
        QString Kasse;       // name of the insurer
        QString Name;        // surname, first name
        QString Anschrift;   // street, postcode and place
        QString Geb;         // date of birth
        QString IKPat;       // insurer IK
        QString VersNum;
        QString Status;
        QString BSN;
        QString ArztN;
        QString VODatum;
        QString VONum;
        QString ZuzaKennz;   // "0" … "3"
        QString Genehmigung; // approval sign, date and kind
        QString FallInfo;
    };

    explicit TRezeptBild(QWidget* parent = nullptr);
    void SetFelder(const Felder& felder);
    const Felder& GetFelder() const { return m_felder; }

    QSize sizeHint() const override { return {760, 520}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Felder m_felder;
};

} // namespace norvex

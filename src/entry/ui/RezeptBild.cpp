/*
 * Draws the patient-transport prescription form as a widget. paintEvent fits a layout drawn for
 * 760 units of width into the widget at the form's fixed proportions, and places each box through
 * one scale factor. The helpers feld and kreuz draw a captioned value box and a captioned check
 * box. SetFelder stores the texts and asks for a repaint, so the picture shows the last Felder
 * handed in. The helpers leave the painter's pen and font changed, and each later step sets its
 * own pen and point size before drawing.
 */
#include "entry/ui/RezeptBild.h"

#include <QPainter>
#include <QPainterPath>

namespace norvex {

namespace {

const QColor kFormular(250, 226, 226); // the form's pale red
const QColor kLinie(200, 60, 70);      // its printed lines and captions
const QColor kEintrag(20, 20, 110);    // what is written in

// A box of the form: caption in small print at the top, value below.
void feld(QPainter& p, const QRectF& r, const QString& caption, const QString& value, double scale)
{
    p.setPen(QPen(kLinie, 1.0));
    p.setBrush(Qt::white);
    p.drawRect(r);
    QFont small = p.font();
    small.setPointSizeF(6.5 * scale);
    p.setFont(small);
    // The caption's insets of 3 and 1 pixels stay unscaled. Only the font sizes and the value's
    // offset follow `scale`.
    p.drawText(r.adjusted(3, 1, -3, 0), Qt::AlignLeft | Qt::AlignTop, caption);
    QFont big = p.font();
    big.setPointSizeF(10 * scale);
    big.setFamily(QStringLiteral("Monospace"));
    big.setStyleHint(QFont::TypeWriter);
    p.setFont(big);
    p.setPen(kEintrag);
    // The value starts 10 scaled units below the top so that it clears the caption. It wraps at
    // word boundaries and is centred vertically in the rest of the box, which lets Name and
    // Anschrift share the taller box on two lines.
    p.drawText(r.adjusted(4, 10 * scale, -3, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, value);
}

// A check box of the form: a square of 10 scaled units set 2 pixels below the top of `r`, with the
// caption to its right in the remaining width. When `on` is set, an X is drawn inside the square
// with its ends 2 pixels in from the corners.
void kreuz(QPainter& p, const QRectF& r, const QString& caption, bool on, double scale)
{
    p.setPen(QPen(kLinie, 1.0));
    p.setBrush(Qt::white);
    const QRectF box(r.left(), r.top() + 2, 10 * scale, 10 * scale);
    p.drawRect(box);
    QFont small = p.font();
    small.setPointSizeF(7 * scale);
    p.setFont(small);
    p.drawText(QRectF(box.right() + 4, r.top(), r.width() - box.width() - 4, r.height()),
               Qt::AlignLeft | Qt::AlignTop, caption);
    if (on) {
        p.setPen(QPen(kEintrag, 2.0));
        p.drawLine(box.topLeft() + QPointF(2, 2), box.bottomRight() - QPointF(2, 2));
        p.drawLine(box.topRight() + QPointF(-2, 2), box.bottomLeft() + QPointF(2, -2));
    }
}

} // namespace

TRezeptBild::TRezeptBild(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("imgRezept"));
    // At the minimum size the height limits the form: 360 − 20 = 340 high, so 340 × 210 / 148 ≈
    // 482 wide, and the layout scale is about 0.63.
    setMinimumSize(520, 360);
}

void TRezeptBild::SetFelder(const Felder& felder)
{
    m_felder = felder;
    update();
}

void TRezeptBild::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());

    // The form keeps its proportions (about A5 landscape) inside the tab.
    const double ratio = 148.0 / 210.0;
    // Width decides first, leaving a 10-pixel margin on each side; if the result is too tall, the
    // height decides instead. Example: 780×520 gives w = 760 and h ≈ 535.6 > 500, so h = 500, w ≈
    // 709.5, and the form is centred at left ≈ 35.3.
    double w = width() - 20.0;
    double h = w * ratio;
    if (h > height() - 20.0) {
        h = height() - 20.0;
        w = h / ratio;
    }
    const QRectF form((width() - w) / 2, (height() - h) / 2, w, h);
    const double s = w / 760.0; // the layout below is drawn for 760 wide
    // Maps a box of the 760-unit layout into the form. With s ≈ 0.93, at(14, 14, 390, 36) starts
    // about 13 pixels inside the form's corner. The lowest box ends at y = 510, within the 760 ×
    // 148 / 210 ≈ 535.6 units of form height.
    auto at = [&](double x, double y, double bw, double bh) {
        return QRectF(form.left() + x * s, form.top() + y * s, bw * s, bh * s);
    };

    p.setPen(QPen(kLinie, 1.5));
    p.setBrush(kFormular);
    p.drawRoundedRect(form, 6, 6);

    // Title block at the right.
    QFont title = p.font();
    title.setBold(true);
    title.setPointSizeF(13 * s);
    p.setFont(title);
    p.setPen(kLinie);
    p.drawText(at(420, 14, 330, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Verordnung einer"));
    p.drawText(at(420, 40, 330, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Krankenbeförderung"));
    QFont muster = p.font();
    muster.setBold(false);
    muster.setPointSizeF(8 * s);
    p.setFont(muster);
    p.drawText(at(660, 14, 90, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Muster 4"));

    const Felder& f = m_felder;
    // The insured person's block at the left, as on every statutory form.
    feld(p, at(14, 14, 390, 36), QStringLiteral("Krankenkasse bzw. Kostenträger"), f.Kasse, s);
    feld(p, at(14, 50, 390, 62), QStringLiteral("Name, Vorname des Versicherten"),
         f.Name + (f.Anschrift.isEmpty() ? QString() : QLatin1Char('\n') + f.Anschrift), s);
    feld(p, at(290, 50, 114, 36), QStringLiteral("geb. am"), f.Geb, s);
    feld(p, at(14, 112, 130, 36), QStringLiteral("Kostenträgerkennung"), f.IKPat, s);
    feld(p, at(144, 112, 170, 36), QStringLiteral("Versicherten-Nr."), f.VersNum, s);
    feld(p, at(314, 112, 90, 36), QStringLiteral("Status"), f.Status, s);
    feld(p, at(14, 148, 130, 36), QStringLiteral("Betriebsstätten-Nr."), f.BSN, s);
    feld(p, at(144, 148, 170, 36), QStringLiteral("Arzt-Nr."), f.ArztN, s);
    feld(p, at(314, 148, 90, 36), QStringLiteral("Datum"), f.VODatum, s);

    // Co-payment marks at the right of the person's block.
    const QString k = f.ZuzaKennz.trimmed();
    kreuz(p, at(420, 84, 160, 18), QStringLiteral("Gebührenfrei"), k == QLatin1String("1"), s);
    kreuz(p, at(420, 104, 160, 18), QStringLiteral("Gebühr pflichtig"), k == QLatin1String("3"), s);
    kreuz(p, at(590, 84, 160, 18), QStringLiteral("ohne Zuzahlung"), k == QLatin1String("0"), s);
    kreuz(p, at(590, 104, 160, 18), QStringLiteral("keine trotz Aufforderung"), k == QLatin1String("2"), s);
    feld(p, at(420, 130, 330, 54), QStringLiteral("Verordnungsnummer"), f.VONum, s);

    // Approval and remarks.
    feld(p, at(14, 196, 736, 44), QStringLiteral("Genehmigung der Krankenkasse (Zeichen, Datum, Art)"), f.Genehmigung,
         s);
    feld(p, at(14, 240, 736, 150), QStringLiteral("Begründung / Bemerkungen"), f.FallInfo, s);

    // The doctor's stamp and signature at the bottom.
    p.setPen(QPen(kLinie, 1.0, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(at(420, 400, 330, 110));
    QFont small = p.font();
    small.setPointSizeF(7 * s);
    p.setFont(small);
    p.setPen(kLinie);
    p.drawText(at(424, 494, 320, 14), Qt::AlignLeft, QStringLiteral("Vertragsarztstempel / Unterschrift des Arztes"));
}

} // namespace norvex

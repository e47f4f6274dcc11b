// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/about.h"

#include "assets/assets.h"

#include "core/fonts.h"
#include "core/host.h"
#include "core/windowplace.h"
#include "core/prompts.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>

namespace kvd {

namespace {

QFont SansSerif(int pixels, bool bold = false)
{
    QFont font = WindowFont();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel *Label(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize(); // sizes itself to its text
    // Never lower than the layout's line of 13: at twice the density the tails of g and p
    // need the room.
    label->resize(label->width(), std::max(label->height(), 13));
    return label;
}

} // namespace

BevelPanel::BevelPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

// r and b are the last pixel column and row: for the 281 by 209 panel, r = 280 and b = 208. The
// outer ring runs on 0 and r or b, and the inner ring runs one pixel inside it.
void BevelPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const int r = width() - 1;
    const int b = height() - 1;
    // Outer ring lowered: dark above and left, light below and right.
    p.setPen(shadow);
    // The dark lines stop one pixel short of the far corners, so the light lines drawn next own
    // those corners.
    p.drawLine(0, 0, r - 1, 0);
    p.drawLine(0, 0, 0, b - 1);
    p.setPen(light);
    p.drawLine(r, 0, r, b);
    p.drawLine(0, b, r, b);
    // Inner ring raised: the other way round.
    p.setPen(light);
    p.drawLine(1, 1, r - 2, 1);
    p.drawLine(1, 1, 1, b - 2);
    p.setPen(shadow);
    p.drawLine(r - 1, 1, r - 1, b - 1);
    p.drawLine(1, b - 1, r - 1, b - 1);
}

// This builds a fixed-size dialog with only a title and a close button. Its controls are not built
// here but on the first showing, through setVisible.
TAboutBox::TAboutBox(Host &host, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      host_(host)
{
    setWindowTitle(QStringLiteral("Om..."));
    setFont(SansSerif(11));
    setFixedSize(298, 260);
}

void TAboutBox::SetupUi(Ui &ui)
{
    ui.Panel1 = new BevelPanel(this);
    ui.Panel1->setGeometry(8, 8, 281, 209);

    ui.ProgramIcon = new QLabel(ui.Panel1);
    ui.ProgramIcon->setPixmap(CrispPixmap(LoadPicture(QStringLiteral(":/assets/about.png")), devicePixelRatioF()));
    ui.ProgramIcon->move(8, 8);
    ui.ProgramIcon->adjustSize(); // sizes itself to its picture

    // Each of these labels is placed at its layout position and sized to its text in the dialog
    // font.
    ui.ProductName = Label(ui.Panel1, QStringLiteral("Kvadrol"), 120, 16);
    // A new font changes the text's size after Label sized the label, so it is sized again, here
    // with a floor of 20 pixels.
    ui.ProductName->setFont(SansSerif(16, true));
    ui.ProductName->adjustSize();
    ui.ProductName->resize(ui.ProductName->width(), std::max(ui.ProductName->height(), 20));
    ui.Version = Label(ui.Panel1, QStringLiteral("Version 1.2"), 128, 48);
    ui.Author = Label(ui.Panel1, QStringLiteral("Kvadrol-teamet 2026"), 16, 88);
    // The bold font needs the label sized again, with the same 13-pixel floor that Label keeps.
    ui.Author->setFont(SansSerif(11, true));
    ui.Author->adjustSize();
    ui.Author->resize(ui.Author->width(), std::max(ui.Author->height(), 13));
    ui.Tack1 = Label(ui.Panel1, QStringLiteral("Tack till Qt-projektet för ramverket"), 16, 120);
    ui.Tack2 = Label(ui.Panel1, QStringLiteral("och till FluidSynth för musiken."), 16, 136);
    ui.Comment = Label(ui.Panel1, QStringLiteral("Skicka gärna dina synpunkter på programmet till:"), 16, 168);
    ui.email = Label(ui.Panel1, QStringLiteral("kvadrol@example.org"), 16, 184);

    ui.OKButton = new QPushButton(QStringLiteral("OK"), this);
    ui.OKButton->setGeometry(111, 228, 75, 25);
    // The dialog's default button also responds to Enter, so Enter and a click both end in
    // close().
    ui.OKButton->setDefault(true); // Enter presses it
    connect(ui.OKButton, &QPushButton::clicked, this, [this] { Guarded([this] { OKButtonClick(); }); });
}

void TAboutBox::setVisible(bool visible)
{
    // The controls are built before QDialog::setVisible, so that they exist when the dialog is
    // first shown and laid out. Controls builds them on its first call only.
    if (visible)
        Controls(); // the first showing builds them
    QDialog::setVisible(visible);
}

void TAboutBox::showEvent(QShowEvent *event)
{
    PlaceAtFirstShowing(*this, *event);
    QDialog::showEvent(event);
}

void TAboutBox::OKButtonClick()
{
    // Closing a visible QDialog rejects it, so this ends in done(), where FormClose runs.
    close();
}

void TAboutBox::done(int result)
{
    // This is read before QDialog::done hides the dialog. When done is called on a dialog that is
    // already hidden, FormClose is skipped, so the timer is resumed once for each real close.
    const bool wasVisible = isVisible();
    QDialog::done(result);
    if (wasVisible)
        Guarded([this] { FormClose(); });
}

void TAboutBox::FormClose()
{
    // Only a game under way (GameActive 1) gets its timer back. With no game, closing the box
    // starts nothing.
    if (host_.Flags().GameActive == 1)
        host_.EnableGameTimer();
}

} // namespace kvd

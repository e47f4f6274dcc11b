// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/settings.h"

#include "core/dialogkeys.h"
#include "core/host.h"
#include "core/prompts.h"
#include "core/dialogframe.h"
#include "core/windowplace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace kvd {

Tsettings1::Tsettings1(Host &host, OptionsFile file, QWidget *parent)
    : QWidget(parent), host_(host), file_(std::move(file))
{
    setObjectName(QStringLiteral("settings1"));
    setWindowTitle(QStringLiteral("Inställningar"));
    SetDialogFrame(*this, 226, 237, false);
    Guarded([this] { FormCreate(); });
}

namespace {

// A control of the form: its name, which finds it, and its place in the dialog's pixels.
template <class Control>
Control *Named(Control *control, const QString &name, const QRect &place)
{
    control->setObjectName(name);
    control->setGeometry(place);
    return control;
}

} // namespace

void Tsettings1::SetupUi(Ui &ui)
{
    ui.GroupBox1 = Named(new QGroupBox(QStringLiteral("Animation"), this), QStringLiteral("GroupBox1"), {8, 8, 209, 57});
    ui.CheckBox1 = Named(new QCheckBox(QStringLiteral("Visa animation vid start"), ui.GroupBox1), QStringLiteral("CheckBox1"), {16, 24, 137, 17});

    ui.GroupBox2 = Named(new QGroupBox(QStringLiteral("Tangenter"), this), QStringLiteral("GroupBox2"), {8, 72, 209, 113});
    ui.Label1 = Named(new QLabel(QStringLiteral("Då du trycker på nedåtpil ska klossen:"), ui.GroupBox2), QStringLiteral("Label1"), {16, 24, 181, 13});
    // Siblings in one box: Qt keeps exactly one of them chosen.
    ui.RadioButton1 = Named(new QRadioButton(QStringLiteral("Falla till botten"), ui.GroupBox2), QStringLiteral("RadioButton1"), {24, 48, 113, 17});
    ui.RadioButton2 = Named(new QRadioButton(QStringLiteral("Tillfälligt öka hastigheten"), ui.GroupBox2), QStringLiteral("RadioButton2"), {24, 72, 145, 17});

    ui.Button1 = Named(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("Button1"), {72, 200, 75, 25});
    // Enter must not confirm the dialog behind the player's back, and Esc does not close it:
    // Enter presses "OK" only when it has the focus, as in the music dialog (keyPressEvent).
    ui.Button1->setAutoDefault(false);
    ui.Button1->setDefault(false);

    setTabOrder(ui.CheckBox1, ui.RadioButton1);
    setTabOrder(ui.RadioButton1, ui.RadioButton2);
    setTabOrder(ui.RadioButton2, ui.Button1);

    connect(ui.Button1, &QPushButton::clicked, this, &Tsettings1::Button1Click);

    if (startAnim_)
        ui.CheckBox1->setChecked(*startAnim_);
    if (startToBottom_)
        (*startToBottom_ ? ui.RadioButton1 : ui.RadioButton2)->setChecked(true);
}

void Tsettings1::FormCreate()
{
    // Read once, at creation, as the dialog always has; the controls take the values when they
    // are built, and keep whatever the player leaves in them afterwards.
    const OptionsFile::Contents contents = file_.Read();
    startAnim_ = contents.ReadAnim() == 1;
    startToBottom_ = contents.ReadToBottom() == 1;
}

void Tsettings1::setVisible(bool visible)
{
    if (visible)
        Controls(); // the first showing builds them
    QWidget::setVisible(visible);
}

void Tsettings1::Button1Click()
{
    Guarded([this] {
        const Ui &ui = Controls();
        const std::int32_t anim = ui.CheckBox1->isChecked() ? 1 : 0;
        const std::int32_t toBottom = ui.RadioButton1->isChecked() ? 1 : 0;
        // Both keys in one change: a failure leaves neither written.
        file_.Update([&](OptionsFile::Transaction &change) {
            change.WriteAnim(anim);
            change.WriteToBottom(toBottom);
        });
        close();
    });
}

void Tsettings1::FormClose()
{
    if (host_.Flags().GameActive)
        host_.EnableGameTimer();
}

void Tsettings1::showEvent(QShowEvent *event)
{
    PlaceAtFirstShowing(*this, *event);
    QWidget::showEvent(event);
}

void Tsettings1::keyPressEvent(QKeyEvent *event)
{
    if (!EnterPressesTheFocusedButton(*this, *event))
        QWidget::keyPressEvent(event);
}

void Tsettings1::closeEvent(QCloseEvent *event)
{
    Guarded([this] { FormClose(); });
    event->accept(); // hidden, kept for the next showing
}

} // namespace kvd

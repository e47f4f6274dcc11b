// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/settings.h"

#include "core/host.h"
#include "core/prompts.h"
#include "records/dialogframe.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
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

void Tsettings1::BuildControls()
{
    GroupBox1 = new QGroupBox(QStringLiteral("Animation"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 209, 57);
    CheckBox1 = new QCheckBox(QStringLiteral("Visa animation vid start"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(16, 24, 137, 17);

    GroupBox2 = new QGroupBox(QStringLiteral("Tangenter"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(8, 72, 209, 113);
    Label1 = new QLabel(QStringLiteral("Då du trycker på nedåtpil ska klossen:"), GroupBox2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 24, 181, 13);
    // Siblings in one box: Qt keeps exactly one of them chosen.
    RadioButton1 = new QRadioButton(QStringLiteral("Falla till botten"), GroupBox2);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(24, 48, 113, 17);
    RadioButton2 = new QRadioButton(QStringLiteral("Tillfälligt öka hastigheten"), GroupBox2);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(24, 72, 145, 17);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(72, 200, 75, 25);
    // Enter must not confirm the dialog behind the player's back, and Esc does not close it.
    Button1->setAutoDefault(false);
    Button1->setDefault(false);

    setTabOrder(CheckBox1, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, Button1);

    connect(Button1, &QPushButton::clicked, this, &Tsettings1::Button1Click);

    if (startAnim_)
        CheckBox1->setChecked(*startAnim_);
    if (startToBottom_)
        (*startToBottom_ ? RadioButton1 : RadioButton2)->setChecked(true);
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
        controls_.Ensure();
    QWidget::setVisible(visible);
}

void Tsettings1::Button1Click()
{
    Guarded([this] {
        const std::int32_t anim = CheckBox1->isChecked() ? 1 : 0;
        const std::int32_t toBottom = RadioButton1->isChecked() ? 1 : 0;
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
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        CentreOnScreen(*this);
    }
    QWidget::showEvent(event);
}

void Tsettings1::closeEvent(QCloseEvent *event)
{
    Guarded([this] { FormClose(); });
    event->accept(); // hidden, kept for the next showing
}

} // namespace kvd

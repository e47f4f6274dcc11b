// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/prompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kvd {

namespace {

Prompts *installed = nullptr;

// The window a box belongs to: the active one, else the program's main window, so that the
// window system keeps the box over the game and (on Wayland) places it there.
QWidget *ActiveParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits("QMainWindow") && top->isVisible())
            return top;
    return nullptr;
}

// A box rises above every window of the program while it is up, the stay-on-top high-score
// table included: the player must see what holds the keyboard.
void OnTop(QDialog &box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// The title bar cuts a caption that is wider than the box: the box grows to show it whole,
// with room for the title bar's icon and buttons.
void WideEnoughForCaption(QMessageBox &box)
{
    QFont font = box.font();
    font.setBold(true);
    const int wanted = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 140;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

QString Title()
{
    const QString name = QApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Kvadrol") : name;
}

// Qt's own Swedish catalogue names these too where it is installed; naming each button here
// keeps every box the program shows alike where it is not, or where it words them otherwise.
void Swedish(QMessageBox &box)
{
    for (QAbstractButton *button : box.buttons())
        button->setText(ButtonText(box.standardButton(button)));
    WideEnoughForCaption(box);
    OnTop(box);
}

} // namespace

QString ButtonText(int standardButton)
{
    switch (standardButton) {
    case QMessageBox::Yes:
        return QStringLiteral("&Ja");
    case QMessageBox::No:
        return QStringLiteral("&Nej");
    case QMessageBox::Ok:
        return QStringLiteral("OK");
    case QMessageBox::Cancel:
        return QStringLiteral("Avbryt");
    default:
        return {};
    }
}

bool WidgetPrompts::Question(const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, ActiveParent());
    box.setDefaultButton(QMessageBox::Yes);
    Swedish(box);
    return box.exec() == QMessageBox::Yes;
}

void WidgetPrompts::Message(const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, ActiveParent());
    Swedish(box);
    box.exec();
}

void WidgetPrompts::Error(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok, ActiveParent());
    Swedish(box);
    box.exec();
}

std::optional<QString> WidgetPrompts::Input(const QString &caption, const QString &prompt, const QString &initial)
{
    QInputDialog dialog(ActiveParent());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(ButtonText(QMessageBox::Ok));
    dialog.setCancelButtonText(ButtonText(QMessageBox::Cancel));
    OnTop(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

Prompts &CurrentPrompts()
{
    static WidgetPrompts real;
    return installed ? *installed : real;
}

void SetPrompts(Prompts *prompts)
{
    installed = prompts;
}

void ShowError(const std::exception &error)
{
    CurrentPrompts().Error(QString::fromUtf8(error.what()));
}

void Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        ShowError(error);
    }
}

} // namespace kvd

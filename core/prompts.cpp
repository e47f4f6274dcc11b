// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/prompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kvd {

namespace {

Prompts *installed = nullptr;

QWidget *ActiveParent()
{
    QWidget *active = QApplication::activeWindow();
    return active ? active : QApplication::activeModalWidget();
}

QString Title()
{
    const QString name = QApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Kvadrol") : name;
}

// Qt 6.4 on Debian has no Swedish catalogue for these, and a partial one would leave boxes
// half in English; naming each button here keeps every box the program shows consistent.
void Swedish(QMessageBox &box)
{
    for (QAbstractButton *button : box.buttons())
        button->setText(ButtonText(box.standardButton(button)));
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

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The music dialog "Ljud": the player picks a MIDI file for the game's background music.
// Created once at start-up, then only shown and hidden, so what the player left in it stays.
#include "core/formcontrols.h"
#include "core/host.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPushButton;
class QShowEvent;

namespace kvd {

// The "*.mid" files of the current directory, in the order the directory gives them; hidden
// files and folders are left out.
QStringList FindMidiFiles();

class Tmusic1 : public QDialog {
    Q_OBJECT
public:
    // The dialog's controls.
    struct Ui {
        QGroupBox *GroupBox1 = nullptr;
        QPushButton *OkButton = nullptr;
        QCheckBox *CheckBox1 = nullptr;
        QListWidget *ListBox1 = nullptr;
        QLineEdit *Edit1 = nullptr;
        QPushButton *Button1 = nullptr;
    };

    explicit Tmusic1(Host &host, QWidget *parent = nullptr);

    // The controls, built by the first call (the first showing makes it); BuiltControls()
    // builds nothing and gives nullptr before.
    Ui &Controls() { return controls_.Build([this](Ui &ui) { SetupUi(ui); }); }
    const Ui *BuiltControls() const { return controls_.Built(); }

    // Handlers, in the order the dialog declares them.
    void FormCreate();
    void OkButtonClick();
    void FormClose();
    void ListBox1Click();
    void Button1Click();

    // Escape closes nothing here: the dialog has no cancel button.
    void reject() override {}

    void setVisible(bool visible) override;

protected:
    // The folder of the shipped tunes (the program folder of a portable copy); a selection in
    // the list makes it the current directory.
    virtual QString ProgramFolder() const;

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetupUi(Ui &ui);

    Host &host_;
    FormControls<Ui> controls_;
    // The files found at creation, until the list takes them when it is built. Kept apart from
    // it because the list shows the folder as it was at start-up, and building it then would
    // slow every start for a dialog most runs never open.
    QStringList files_;
};

} // namespace kvd

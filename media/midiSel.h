// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The music dialog "Ljud": the player picks a MIDI file for the game's background music.
// Created once at start-up, then only shown and hidden, so what the player left in it stays.
#include "core/deferred.h"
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
    // Built at the first showing, or when a control is first reached.
    DeferredControls controls_{[this] { BuildControls(); }};

public:
    explicit Tmusic1(Host &host, QWidget *parent = nullptr);

    Deferred<QGroupBox> GroupBox1{controls_};
    Deferred<QPushButton> OkButton{controls_};
    Deferred<QCheckBox> CheckBox1{controls_};
    Deferred<QListWidget> ListBox1{controls_};
    Deferred<QLineEdit> Edit1{controls_};
    Deferred<QPushButton> Button1{controls_};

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
    void BuildControls();

    Host &host_;
    // The files found at creation, for the list when it is built.
    QStringList files_;
    bool placed_ = false;
};

} // namespace kvd

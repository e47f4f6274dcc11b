#pragma once
// The music dialog "Ljud": the player picks a MIDI file for the game's background music.
// Created once at start-up, then only shown and hidden, so what the player left in it stays.
#include "app/host.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QCloseEvent;
class QGroupBox;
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
    explicit Tmusic1(Host &host, QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;
    QPushButton *OkButton = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;

    // Handlers, in the order the dialog declares them.
    void FormCreate();
    void OkButtonClick();
    void FormClose();
    void ListBox1Click();
    void Button1Click();

    // Escape closes nothing here: the dialog has no cancel button.
    void reject() override {}

protected:
    // The folder of the shipped tunes (the program folder of a portable copy); a selection in
    // the list makes it the current directory.
    virtual QString ProgramFolder() const;

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Host &host_;
    bool placed_ = false;
};

} // namespace kvd

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings dialog: the intro-animation switch and the behaviour of the Down key, both kept
// in the options file. Created hidden at start-up, shown without waiting, hidden on close.
#include "core/formcontrols.h"
#include "records/optionsfile.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace kvd {

class Host;

class Tsettings1 : public QWidget {
    Q_OBJECT
public:
    // The dialog's controls.
    struct Ui {
        QGroupBox *GroupBox1 = nullptr;
        QCheckBox *CheckBox1 = nullptr;
        QGroupBox *GroupBox2 = nullptr;
        QLabel *Label1 = nullptr;
        QRadioButton *RadioButton1 = nullptr;
        QRadioButton *RadioButton2 = nullptr;
        QPushButton *Button1 = nullptr;
    };

    explicit Tsettings1(Host &host, OptionsFile file = OptionsFile(), QWidget *parent = nullptr);

    // "OK": writes "Anim", then "ToBottom", as one change of the file, then closes. A refused
    // change is shown in the error box, the file keeps both old values and the dialog stays
    // open.
    void Button1Click();

    // The controls, built by the first call (the first showing makes it); BuiltControls()
    // builds nothing and gives nullptr before.
    Ui &Controls() { return controls_.Build([this](Ui &ui) { SetupUi(ui); }); }
    const Ui *BuiltControls() const { return controls_.Built(); }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetupUi(Ui &ui);
    void FormCreate();
    void FormClose();

    Host &host_;
    OptionsFile file_;
    FormControls<Ui> controls_;
    // What the creation handler read, for the controls when they are built; nothing when the
    // reading failed. Kept apart from them because the dialog shows the file as it was at
    // start-up, and building the controls then would slow every start for a dialog most runs
    // never open.
    std::optional<bool> startAnim_;
    std::optional<bool> startToBottom_;
};

// The drop behaviour that a new game takes: 1 when releasing Down drops the piece (the
// default), any other value when every press moves it one row. For the level reader.
inline std::int32_t ReadToBottom()
{
    return OptionsFile().ReadToBottom();
}

} // namespace kvd

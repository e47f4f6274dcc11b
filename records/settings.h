// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings dialog: the intro-animation switch and the behaviour of the Down key, both kept
// in the options file. Created hidden at start-up, shown without waiting, hidden on close.
#include "core/deferred.h"
#include "records/optionsfile.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace kvd {

class Host;

class Tsettings1 : public QWidget {
    Q_OBJECT
    // Built at the first showing, or when a control is first reached.
    DeferredControls controls_{[this] { BuildControls(); }};

public:
    explicit Tsettings1(Host &host, OptionsFile file = OptionsFile(), QWidget *parent = nullptr);

    // "OK": writes "Anim", then "ToBottom", as one change of the file, then closes. A refused
    // change is shown in the error box, the file keeps both old values and the dialog stays
    // open.
    void Button1Click();

    Deferred<QGroupBox> GroupBox1{controls_};
    Deferred<QCheckBox> CheckBox1{controls_};
    Deferred<QGroupBox> GroupBox2{controls_};
    Deferred<QLabel> Label1{controls_};
    Deferred<QRadioButton> RadioButton1{controls_};
    Deferred<QRadioButton> RadioButton2{controls_};
    Deferred<QPushButton> Button1{controls_};

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void FormCreate();
    void FormClose();

    Host &host_;
    OptionsFile file_;
    // What the creation handler read, for the controls when they are built; nothing when the
    // reading failed.
    std::optional<bool> startAnim_;
    std::optional<bool> startToBottom_;
    bool placed_ = false;
};

// The drop behaviour that a new game takes: 1 when releasing Down drops the piece (the
// default), any other value when every press moves it one row. For the level reader.
inline std::int32_t ReadToBottom()
{
    return OptionsFile().ReadToBottom();
}

} // namespace kvd

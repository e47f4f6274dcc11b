#pragma once
// The settings dialog: the intro-animation switch and the behaviour of the Down key, both kept
// in the options file. Created hidden at start-up, shown without waiting, hidden on close.
#include "records/optionsfile.h"

#include <QWidget>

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
public:
    explicit Tsettings1(Host &host, OptionsFile file = OptionsFile(), QWidget *parent = nullptr);

    // "OK": writes "Anim", then "ToBottom", as one change of the file, then closes. A refused
    // change is shown in the error box, the file keeps both old values and the dialog stays
    // open.
    void Button1Click();

    QGroupBox *GroupBox1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label1 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormClose();

    Host &host_;
    OptionsFile file_;
    bool placed_ = false;
};

// The drop behaviour that a new game takes: 1 when releasing Down drops the piece (the
// default), any other value when every press moves it one row. For the level reader.
inline std::int32_t ReadToBottom()
{
    return OptionsFile().ReadToBottom();
}

} // namespace kvd

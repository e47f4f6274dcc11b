// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: the product's name, its version, its makers and where to send comments.
// Opening it from the menu suspends a running game; every way of closing it resumes the game.
#include "core/formcontrols.h"

#include <QDialog>
#include <QFrame>

class QLabel;
class QPushButton;

namespace kvd {

class Host;

// A panel with a lowered outer and a raised inner bevel, one pixel each.
class BevelPanel : public QFrame {
    Q_OBJECT
public:
    explicit BevelPanel(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // The box's controls.
    struct Ui {
        BevelPanel *Panel1 = nullptr;
        QLabel *ProgramIcon = nullptr;
        QLabel *ProductName = nullptr;
        QLabel *Version = nullptr;
        QLabel *Author = nullptr;
        QLabel *Tack1 = nullptr;
        QLabel *Tack2 = nullptr;
        QLabel *Comment = nullptr;
        QLabel *email = nullptr;
        QPushButton *OKButton = nullptr;
    };

    explicit TAboutBox(Host &host, QWidget *parent = nullptr);

    // Handlers.
    void OKButtonClick();
    void FormClose();

    // The controls, built by the first call (the first showing makes it); BuiltControls()
    // builds nothing and gives nullptr before.
    Ui &Controls() { return controls_.Build([this](Ui &ui) { SetupUi(ui); }); }
    const Ui *BuiltControls() const { return controls_.Built(); }

    // Every close, by "OK", Enter, Esc or the close box, ends here.
    void done(int result) override;
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SetupUi(Ui &ui);

    Host &host_;
    FormControls<Ui> controls_;
};

} // namespace kvd

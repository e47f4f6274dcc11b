// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: the product's name, its version, its makers and where to send comments.
// Opening it from the menu suspends a running game; every way of closing it resumes the game.
#include "core/deferred.h"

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
    // Built at the first showing, or when a control is first reached.
    DeferredControls controls_{[this] { BuildControls(); }};

public:
    explicit TAboutBox(Host &host, QWidget *parent = nullptr);

    // Handlers.
    void OKButtonClick();
    void FormClose();

    Deferred<BevelPanel> Panel1{controls_};
    Deferred<QLabel> ProgramIcon{controls_};
    Deferred<QLabel> ProductName{controls_};
    Deferred<QLabel> Version{controls_};
    Deferred<QLabel> Author{controls_};
    Deferred<QLabel> Tack1{controls_};
    Deferred<QLabel> Tack2{controls_};
    Deferred<QLabel> Comment{controls_};
    Deferred<QLabel> email{controls_};
    Deferred<QPushButton> OKButton{controls_};

    // Every close, by "OK", Enter, Esc or the close box, ends here.
    void done(int result) override;
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();

    Host &host_;
    bool placed_ = false;
};

} // namespace kvd

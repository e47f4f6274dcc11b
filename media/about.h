#pragma once
// The About box: the product's name, its version, its makers and where to send comments.
// Opening it from the menu suspends a running game; every way of closing it resumes the game.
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
    explicit TAboutBox(Host &host, QWidget *parent = nullptr);

    // Handlers.
    void OKButtonClick();
    void FormClose();

    BevelPanel *Panel1;
    QLabel *ProgramIcon;
    QLabel *ProductName;
    QLabel *Version;
    QLabel *Author;
    QLabel *Tack1;
    QLabel *Tack2;
    QLabel *Comment;
    QLabel *email;
    QPushButton *OKButton;

    // Every close, by "OK", Enter, Esc or the close box, ends here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Host &host_;
    bool placed_ = false;
};

} // namespace kvd

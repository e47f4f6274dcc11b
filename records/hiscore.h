// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ten best results of each level and the dialog that shows them. The ranking is a plain
// function over the options file; the dialog only shows what the file holds.
#include "core/formcontrols.h"
#include "records/optionsfile.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QTabWidget;
class QTableWidget;
class QShowEvent;
class QCloseEvent;

namespace kvd {

class Host;

// Asks the player's name for a new result; whatever it gives is stored as it is.
using AskName = std::function<QString()>;

// Enters a result of the level with the caption level ("Expert", "Normal", "Nybörjare") into
// that level's table when it beats the tenth place. askName is called only then. The moves and
// the new entry reach the file as one change (OptionsFile::Update), on the table as it stands
// after the name is given; a refused change throws EIniFileError and leaves the file as it was.
void EnterScore(const OptionsFile &file, std::int32_t score, std::int32_t lines,
                const std::string &level, const AskName &askName);

// The name prompt of the real program: "Grattis!" / "Ange ditt namn:" filled in with "Tovle",
// through CurrentPrompts(). OK gives the text as typed, even empty; Cancel or closing gives
// "Tovle".
AskName NamePrompt();

// The high-score dialog: created hidden at start-up, shown without waiting, hidden on close.
class Thiscore1 : public QWidget {
    Q_OBJECT
public:
    // The dialog's controls.
    struct Ui {
        QTabWidget *PageControl1 = nullptr;
        QWidget *Beginner = nullptr;
        QWidget *Normal = nullptr;
        QWidget *Expert = nullptr;
        QTableWidget *StringGrid1 = nullptr;
        QTableWidget *StringGrid2 = nullptr;
        QTableWidget *StringGrid3 = nullptr;
    };

    explicit Thiscore1(Host &host, OptionsFile file = OptionsFile(), QWidget *parent = nullptr);

    // The controls, built by the first call (the first showing makes it); BuiltControls()
    // builds nothing and gives nullptr before.
    Ui &Controls() { return controls_.Build([this](Ui &ui) { SetupUi(ui); }); }
    const Ui *BuiltControls() const { return controls_.Built(); }

    // Fills the three grids from the file and selects the tab of the host's level caption,
    // building the grids if they are not yet.
    void LoadScores();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void SetupUi(Ui &ui);
    void FormClose();

    Host &host_;
    OptionsFile file_;
    FormControls<Ui> controls_;
};

} // namespace kvd

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ten best results of each level and the dialog that shows them. The ranking is a plain
// function over the options file; the dialog only shows what the file holds.
#include "core/deferred.h"
#include "records/optionsfile.h"

#include <QWidget>

#include <array>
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

// The game-over call: the file beside the program and the name prompt "Grattis!" /
// "Ange ditt namn:" filled in with "Tovle"; Cancel or closing the prompt gives "Tovle".
void EnterScore(std::int32_t score, std::int32_t lines, const std::string &level);

// The high-score dialog: created hidden at start-up, shown without waiting, hidden on close.
class Thiscore1 : public QWidget {
    Q_OBJECT
    // Built at the first showing, or when a control is first reached.
    DeferredControls controls_{[this] { BuildControls(); }};

public:
    explicit Thiscore1(Host &host, OptionsFile file = OptionsFile(), QWidget *parent = nullptr);

    // Fills the three grids from the file and selects the tab of the host's level caption.
    // Before the grids are built, what it read waits for them.
    void LoadScores();

    Deferred<QTabWidget> PageControl1{controls_};
    Deferred<QWidget> Beginner{controls_};
    Deferred<QWidget> Normal{controls_};
    Deferred<QWidget> Expert{controls_};
    Deferred<QTableWidget> StringGrid1{controls_};
    Deferred<QTableWidget> StringGrid2{controls_};
    Deferred<QTableWidget> StringGrid3{controls_};

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void ShowScores();
    void FormCreate();
    void FormShow();
    void FormClose();

    Host &host_;
    OptionsFile file_;
    // The tables as last read (name, score, rows of places 1 to 10 of "Beginner", "Normal" and
    // "Expert") and the tab to show.
    std::array<std::array<std::array<QString, 3>, 10>, 3> scores_;
    int tab_ = 0;
    bool placed_ = false;
};

} // namespace kvd

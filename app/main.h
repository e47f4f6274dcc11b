// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the field and preview views, the side panel, the menu, and the routing of
// menu commands, keys and the game clock to the rules.
#include "core/heldkey.h"
#include "core/host.h"
#include "core/display.h"
#include "core/gametimer.h"
#include "core/keystate.h"
#include "game/rules.h"
#include "media/mediaplayer.h"
#include "render/render.h"

#include <QMainWindow>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;

namespace kvd {

class ImageView;
class PictureView;
class WidgetScreen;

class Tmain1 final : public QMainWindow, public Shell, public Host {
    Q_OBJECT
public:
    struct Options {
        // Where the colour depth comes from; tests give their own text.
        std::function<std::optional<std::string>()> depthProbe = DisplayDepthText;
        Clock *clock = nullptr; // the system clock when none is given
        // Whether a key is down at this moment, by its native scan code, as the window system
        // has it; tests give their own answers.
        std::function<std::optional<bool>(quint32)> keyHeldNow = KeyHeldNow;
        // Asks the window system for no releases during a hold. A test build of the program
        // leaves it off to play the game as a server without the flag does.
        bool detectableAutoRepeat = true;
    };

    explicit Tmain1(const Options &options);
    ~Tmain1() override;

    // The dialogs, created after this window; shown without waiting for them.
    QWidget *music1 = nullptr;
    QWidget *hiscore1 = nullptr;
    QWidget *settings1 = nullptr;
    QWidget *AboutBox = nullptr;
    QWidget *Splash1 = nullptr;

    // Game state: the playfield, the piece, the counters and the shared flags.
    Game &State() { return *game_; }
    Renderer &Render() { return *render_; }

    // Components, by their names in the layout.
    QWidget *Client = nullptr;
    PictureView *Image19 = nullptr;
    PictureView *Image9 = nullptr;
    QFrame *Bevel2 = nullptr;
    QFrame *Bevel1 = nullptr;
    ImageView *Image10 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label12 = nullptr;
    ImageView *Image11 = nullptr;
    QWidget *Panel1 = nullptr; // raised-and-lowered panel of the counters
    QLabel *Label4 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    MediaPlayer MediaPlayer1;
    GameTimer Timer1;

    QMenu *Arkiv1 = nullptr;
    QAction *Nytt1 = nullptr;
    QMenu *Svrighetsgrad1 = nullptr;
    QAction *Expert1 = nullptr;
    QAction *Normal1 = nullptr;
    QAction *Nybrjare1 = nullptr;
    QActionGroup *Levels = nullptr;
    QAction *Instllningar1 = nullptr;
    QAction *Video1 = nullptr;
    QAction *Hiscore1 = nullptr;
    QAction *N1 = nullptr;
    QAction *Avsluta1 = nullptr;
    QAction *Ljud1 = nullptr;
    QAction *Paus1 = nullptr;
    QMenu *Hjlp1 = nullptr;
    QAction *Om1 = nullptr;

    // Handlers.
    void Nytt1Click();
    void Timer1Timer();
    void Avsluta1Click();
    void Expert1Click();
    void Normal1Click();
    void Nybrjare1Click();
    void FormKeyUp(int key);
    void FormKeyDown(int key);
    void Paus1Click();
    void Ljud1Click();
    void Hiscore1Click();
    void Instllningar1Click();
    void Om1Click();
    void Video1Click();

    // Writes a label's text and sizes it to the text; right-aligned labels keep their right edge.
    static void SetCaption(QLabel *label, const QString &text);

    // Shell
    void SetTimerInterval(int milliseconds) override;
    void SetTimerEnabled(bool on) override;
    void ShowCounters(std::int32_t score, std::int32_t lines) override;
    std::string LevelCaption() const override;
    void SetLevelCaption(const std::string &caption) override;
    Level CheckedLevel() const override;
    int ReadToBottom() override;
    void CloseMusic() override;
    void ShowResult(const std::string &text) override;
    void EnterScore(std::int32_t score, std::int32_t lines, const std::string &level) override;
    void ShowHiscore() override;
    void GameStarting() override;

    // Host
    music &Flags() override;
    void EnableGameTimer() override;
    std::string MusicLabel() const override;
    void SetMusicLabel(const std::string &text) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildComponents();
    void BuildMenu();
    void FormCreate(const Options &options);
    void FormClose();
    void Suspend(QWidget *dialog);
    void ShowWithoutWaiting(QWidget *window);
    bool SuspendedByADialog();
    // "Paus" in its two halves: the game stopped, then the box and the way back.
    std::exception_ptr PauseStart();
    void PauseFinish(std::exception_ptr toggleFailed);
    void SeenOrNot(bool seen);
    // A game that runs while its window cannot be seen pauses as "Paus" does; the box waits.
    void PauseWhileUnseen();

    // The game draws through the relay: it is built before the renderer that reads it.
    ViewRelay relay_;
    std::unique_ptr<Clock> ownClock_;
    std::unique_ptr<WidgetScreen> screen_;
    std::unique_ptr<Renderer> render_;
    std::unique_ptr<Game> game_;
    std::function<std::optional<bool>(quint32)> keyHeldNow_;
    // Only the real release of Down drops the piece, however the window system reports a hold.
    HeldKeyFilter keys_;
    // The dialogs that suspended the running game: it waits for every one of them to close,
    // whatever the pause does meanwhile.
    std::vector<QPointer<QWidget>> suspendedBy_;
    // A game paused because its window was minimised, its box not yet shown.
    std::optional<std::exception_ptr> unseenPause_;
    // The window is shown but cannot be seen (minimised), as the window system last told.
    bool unseen_ = false;
};

} // namespace kvd

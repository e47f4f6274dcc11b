// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main.h"

#include "core/fonts.h"
#include "core/prompts.h"
#include "core/windowplace.h"
#include "core/startuptrace.h"
#include "assets/assets.h"
#include "media/music.h"
#include "records/hiscore.h"
#include "records/settings.h"
#include "render/imageview.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>

#include <exception>

namespace kvd {

// A panel with an outer lowered and an inner raised bevel, one pixel each.
class PanelFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, QColor(192, 192, 192));
        const QColor light(255, 255, 255);
        const QColor shadow(128, 128, 128);
        auto bevel = [&p](QRect box, const QColor &topLeft, const QColor &bottomRight) {
            p.setPen(topLeft);
            p.drawLine(box.topLeft(), box.topRight());
            p.drawLine(box.topLeft(), box.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(box.bottomLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomRight());
        };
        bevel(r, shadow, light);
        bevel(r.adjusted(1, 1, -1, -1), light, shadow);
    }
};

namespace {

QLabel *MakeLabel(QWidget *parent, QRect box, const QString &text, Qt::Alignment align, bool bold = false)
{
    auto *label = new QLabel(parent);
    label->setAlignment(align | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    label->setGeometry(box);
    Tmain1::SetCaption(label, text);
    return label;
}

QFrame *MakeBevel(QWidget *parent, int left, int top, int width, int height)
{
    auto *bevel = new QFrame(parent);
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setLineWidth(1);
    bevel->setGeometry(left, top, width, height);
    return bevel;
}

} // namespace

Tmain1::Tmain1(const Options &options)
    : Timer1(500, this)
    , keyHeldNow_(options.keyHeldNow)
    , keys_(Qt::Key_Down, [this](int key) { FormKeyDown(key); }, [this](int key) { FormKeyUp(key); })
{
    if (options.clock == nullptr)
        ownClock_ = std::make_unique<SystemClock>();
    Clock &clock = options.clock ? *options.clock : *ownClock_;

    // The game state comes first: reset, seeded, the first kind drawn, before any window exists.
    game_ = std::make_unique<Game>(relay_, *this, clock);
    game_->StartUp();
    StartupMark("main1: game state");

    setWindowTitle(QStringLiteral("Kvadrol"));
    // Sizes the window system may ask for on this screen, and no larger.
    setWindowIcon(ProgramIcon(64 * std::max(1, qRound(devicePixelRatioF()))));
    StartupMark("main1: icon");
    setFont(WindowFont());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFocusPolicy(Qt::StrongFocus);
    // A held key sends presses only, on servers that can do it (the key handlers below).
    if (options.detectableAutoRepeat)
        RequestDetectableAutoRepeat();

    // Minimised, the game would play on unseen: it pauses as "Paus" does, and the box waits
    // for the player's return.
    WhenSeenOrNot(*this, [this](bool seen) { SeenOrNot(seen); });

    BuildComponents();
    StartupMark("main1: components");
    BuildMenu();
    StartupMark("main1: menu");
    // The window takes the size of its menu bar and client area, and keeps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(&Timer1, &GameTimer::Tick, this, &Tmain1::Timer1Timer);

    screen_ = std::make_unique<WidgetScreen>(*Image10, *Image11);
    render_ = std::make_unique<Renderer>(*game_, *screen_);
    relay_.target = render_.get();
    StartupMark("main1: renderer");

    Guarded([&] { FormCreate(options); });
}

Tmain1::~Tmain1() = default;

void Tmain1::BuildComponents()
{
    Client = new QWidget(this);
    Client->setFixedSize(438, 367);
    setCentralWidget(Client);

    // Created bottom to top of the drawing order, so later ones lie above earlier ones.
    // Only one of the two pictures is ever shown, and only that one is read.
    Image19 = new PictureView(
        [](qreal ratio) { return CrispPixmap(LoadPicture(QStringLiteral(":/assets/cathedral16.png")), ratio); }, Client);
    Image19->setGeometry(184, 128, 136, 200);

    Image9 = new PictureView(
        [](qreal ratio) {
            return CrispPixmap(TransparentPicture(LoadPicture(QStringLiteral(":/assets/cathedral.png"))).toImage(),
                               ratio);
        },
        Client);
    Image9->setGeometry(184, 128, 136, 200);
    Image9->setToolTip(QStringLiteral("Vasilijkatedralen är 57 meter hög"));
    // The hint stays up for five seconds, twice the usual pause.
    Image9->setToolTipDuration(5000);

    Bevel2 = MakeBevel(Client, 183, 7, 98, 98);
    Bevel1 = MakeBevel(Client, 7, 7, 162, 322);

    Image10 = new ImageView(Client);
    Image10->setGeometry(8, 8, 160, 320);

    Label7 = MakeLabel(Client, {320, 352, 107, 13}, QStringLiteral("© Kvadrol-teamet"), Qt::AlignLeft);

    Label12 = new QLabel(Client);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(9);
    Label12->setFont(arial);
    Label12->setGeometry(192, 328, 79, 12);
    SetCaption(Label12, QStringLiteral("Byggår: 1555-1561"));

    Image11 = new ImageView(Client);
    Image11->setGeometry(184, 8, 96, 96);

    Panel1 = new PanelFrame(Client);
    Panel1->setGeometry(296, 8, 137, 113);
    Label4 = MakeLabel(Panel1, {8, 16, 34, 13}, QStringLiteral("Poäng:"), Qt::AlignLeft);
    Label1 = MakeLabel(Panel1, {112, 16, 8, 13}, QStringLiteral("0"), Qt::AlignRight, true);
    Label5 = MakeLabel(Panel1, {8, 40, 32, 13}, QStringLiteral("Rader:"), Qt::AlignLeft);
    Label2 = MakeLabel(Panel1, {112, 40, 8, 13}, QStringLiteral("0"), Qt::AlignRight, true);
    Label6 = MakeLabel(Panel1, {8, 64, 48, 13}, QStringLiteral("Svårighet:"), Qt::AlignLeft);
    Label3 = MakeLabel(Panel1, {87, 64, 33, 13}, QStringLiteral("Normal"), Qt::AlignRight);
    Label8 = MakeLabel(Panel1, {8, 88, 31, 13}, QStringLiteral("Musik:"), Qt::AlignLeft);
    Label9 = MakeLabel(Panel1, {93, 88, 27, 13}, QStringLiteral("Ingen"), Qt::AlignRight);

    // No control takes the keyboard: every key reaches the window's own handlers.
    for (QWidget *child : Client->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
}

void Tmain1::BuildMenu()
{
    QMenuBar *MainMenu1 = menuBar();
    MainMenu1->setFocusPolicy(Qt::NoFocus);

    Arkiv1 = MainMenu1->addMenu(QStringLiteral("&Arkiv"));
    Nytt1 = Arkiv1->addAction(QStringLiteral("&Nytt..."));
    Nytt1->setShortcut(QKeySequence(Qt::Key_F2));
    connect(Nytt1, &QAction::triggered, this, &Tmain1::Nytt1Click);

    Svrighetsgrad1 = Arkiv1->addMenu(QStringLiteral("&Svårighetsgrad"));
    Levels = new QActionGroup(this);
    Levels->setExclusive(true);
    Expert1 = Svrighetsgrad1->addAction(QStringLiteral("&Expert"));
    Normal1 = Svrighetsgrad1->addAction(QStringLiteral("&Normal"));
    Nybrjare1 = Svrighetsgrad1->addAction(QStringLiteral("&Nybörjare"));
    for (QAction *level : {Expert1, Normal1, Nybrjare1}) {
        level->setCheckable(true);
        Levels->addAction(level);
    }
    Normal1->setChecked(true);
    connect(Expert1, &QAction::triggered, this, &Tmain1::Expert1Click);
    connect(Normal1, &QAction::triggered, this, &Tmain1::Normal1Click);
    connect(Nybrjare1, &QAction::triggered, this, &Tmain1::Nybrjare1Click);

    Instllningar1 = Arkiv1->addAction(QStringLiteral("Inställningar..."));
    connect(Instllningar1, &QAction::triggered, this, &Tmain1::Instllningar1Click);
    Video1 = Arkiv1->addAction(QStringLiteral("Video"));
    connect(Video1, &QAction::triggered, this, &Tmain1::Video1Click);
    Hiscore1 = Arkiv1->addAction(QStringLiteral("Hiscore..."));
    connect(Hiscore1, &QAction::triggered, this, &Tmain1::Hiscore1Click);
    N1 = Arkiv1->addSeparator();
    Avsluta1 = Arkiv1->addAction(QStringLiteral("&Avsluta"));
    connect(Avsluta1, &QAction::triggered, this, &Tmain1::Avsluta1Click);

    Ljud1 = MainMenu1->addAction(QStringLiteral("&Ljud..."));
    connect(Ljud1, &QAction::triggered, this, &Tmain1::Ljud1Click);
    Paus1 = MainMenu1->addAction(QStringLiteral("&Paus"));
    Paus1->setShortcut(QKeySequence(Qt::Key_F1));
    connect(Paus1, &QAction::triggered, this, &Tmain1::Paus1Click);

    Hjlp1 = MainMenu1->addMenu(QStringLiteral("&Hjälp"));
    Om1 = Hjlp1->addAction(QStringLiteral("&Om"));
    connect(Om1, &QAction::triggered, this, &Tmain1::Om1Click);

    // F1 and F2 act from every window of the program, as a main menu's shortcuts do on Windows:
    // at game over the high-score table has the focus, and F2 must still start the next game.
    // A modal box blocks the main window, and with it the two shortcuts.
    for (QAction *action : {Nytt1, Paus1})
        action->setShortcutContext(Qt::ApplicationShortcut);
    addAction(Nytt1);
    addAction(Paus1);
}

void Tmain1::SetCaption(QLabel *label, const QString &text)
{
    const bool right = label->alignment() & Qt::AlignRight;
    const int rightEdge = label->x() + label->width();
    label->setText(text);
    const QFontMetrics metrics(label->font());
    const int width = std::max(1, metrics.horizontalAdvance(text));
    // Never lower than the layout's box: at twice the density the tails of g and y need it.
    const int height = std::max(label->height(), metrics.height());
    if (right)
        label->setGeometry(rightEdge - width, label->y(), width, height);
    else
        label->resize(width, height);
}

void Tmain1::FormCreate(const Options &options)
{
    render_->CreateSurfaces();
    MusicOff(*this);
    render_->ClearDrawers();
    // Whatever the probe says, the window ends its creation with one tile set and one picture:
    // a depth that cannot be read leaves the 16-colour set in force when the error is shown.
    const bool full = [&] {
        try {
            return render_->ChooseTileSet(ColorDepthFrom(options.depthProbe()));
        } catch (...) {
            render_->ChooseTileSet(0);
            Image9->hide();
            Label12->hide();
            throw;
        }
    }();
    if (full) {
        Image19->hide();
    } else {
        Image9->hide();
        Label12->hide();
    }
}

void Tmain1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    PlaceAtFirstShowing(*this, *event);
}

void Tmain1::ShowWithoutWaiting(QWidget *window)
{
    if (window == nullptr)
        return;
    // Every window of the game belongs to this one: the window system keeps it above this
    // window, and on Wayland the compositor places it over it.
    SetOwner(*window, this);
    window->show();
    window->raise();
    window->activateWindow();
}

// ---- Commands -------------------------------------------------------------------------------

void Tmain1::Nytt1Click()
{
    Guarded([&] {
        if (!CurrentPrompts().Question(QStringLiteral("Ny omgång?"), QStringLiteral("Nytt...")))
            return;
        game_->NewGame();
        // Started from another window while this one is minimised, it waits for the player.
        PauseWhileUnseen();
    });
}

void Tmain1::GameStarting()
{
    // The dialogs that held the last game hold this one no more, nor does its pause out of
    // sight: a new game started from another window while this one is minimised pauses anew.
    suspendedBy_.clear();
    unseenPause_.reset();
    SetCaption(Label9, QStringLiteral("Ingen"));
    ApplyMusic(*this, MediaPlayer1);
}

void Tmain1::Expert1Click() { Expert1->setChecked(true); }
void Tmain1::Normal1Click() { Normal1->setChecked(true); }
void Tmain1::Nybrjare1Click() { Nybrjare1->setChecked(true); }

void Tmain1::Suspend(QWidget *dialog)
{
    if (game_->Flags.GameActive == 1 && dialog != nullptr)
        suspendedBy_.emplace_back(dialog);
    game_->Flags.DialogOpen = 1;
    Timer1.SetEnabled(false);
    ShowWithoutWaiting(dialog);
}

void Tmain1::Instllningar1Click() { Guarded([&] { Suspend(settings1); }); }
void Tmain1::Hiscore1Click() { Guarded([&] { Suspend(hiscore1); }); }
void Tmain1::Ljud1Click() { Guarded([&] { Suspend(music1); }); }
void Tmain1::Om1Click() { Guarded([&] { Suspend(AboutBox); }); }
void Tmain1::Video1Click() { Guarded([&] { ShowWithoutWaiting(Splash1); }); }

void Tmain1::Paus1Click()
{
    Guarded([&] {
        // A game paused out of sight is paused already: its box comes when the player is back.
        if (game_->Flags.GameActive == 0 || unseenPause_)
            return;
        PauseFinish(PauseStart());
    });
}

std::exception_ptr Tmain1::PauseStart()
{
    std::exception_ptr toggleFailed;
    if (MediaPlayer1.DeviceID() != 0) {
        try {
            MediaPlayer1.Pause();
        } catch (...) {
            toggleFailed = std::current_exception();
        }
    }
    Timer1.SetEnabled(false);
    return toggleFailed;
}

void Tmain1::PauseFinish(std::exception_ptr toggleFailed)
{
    music &flags = game_->Flags;
    CurrentPrompts().Message(QStringLiteral("Fortsätt"), QStringLiteral("Paus..."));
    // Music that could not be paused is not resumed, and the game waits for another start.
    if (toggleFailed)
        std::rethrow_exception(toggleFailed);
    std::exception_ptr resumeFailed;
    if (flags.PlayMusic == 1) {
        try {
            MediaPlayer1.Resume();
        } catch (...) {
            resumeFailed = std::current_exception();
        }
    }
    // A game that a dialog suspended stays so until that dialog closes; its close resumes it.
    if (!SuspendedByADialog())
        Timer1.SetEnabled(true);
    PauseWhileUnseen();
    if (resumeFailed)
        std::rethrow_exception(resumeFailed);
}

bool Tmain1::SuspendedByADialog()
{
    std::erase_if(suspendedBy_, [](const QPointer<QWidget> &dialog) { return dialog.isNull() || !dialog->isVisible(); });
    return !suspendedBy_.empty();
}

void Tmain1::SeenOrNot(bool seen)
{
    unseen_ = !seen;
    if (!seen) {
        PauseWhileUnseen();
        return;
    }
    // Back in sight: the pause box, which a minimised window could not show (the window
    // manager would put it on the desktop alone, and OK there would resume a game out of sight).
    if (unseenPause_) {
        const std::exception_ptr toggleFailed = *unseenPause_;
        unseenPause_.reset();
        Guarded([&] { PauseFinish(toggleFailed); });
    }
}

void Tmain1::PauseWhileUnseen()
{
    // Only a game that runs: one already paused or suspended waits as it is, and so does one
    // behind a box, which resumes through here when the box is answered.
    if (unseen_ && game_->Flags.GameActive == 1 && Timer1.Enabled() && !unseenPause_ &&
        QApplication::activeModalWidget() == nullptr)
        Guarded([&] { unseenPause_ = PauseStart(); });
}

void Tmain1::Avsluta1Click()
{
    close();
}

void Tmain1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void Tmain1::FormClose()
{
    Timer1.SetEnabled(false);
    render_->ReleaseSurfaces();
    QCoreApplication::quit();
}

// ---- Keys and the clock ---------------------------------------------------------------------

// Holding a key must not look like letting it go: only the real release of Down drops the
// piece. On X11 the window is asked at start-up for no releases during a hold at all. Where the
// server sends them anyway (one release and one press per repeat), Qt marks such a release only
// when it has already read the press that comes with it, which under load it often has not; so
// for Down the server's own key state decides (HeldKeyFilter).
void Tmain1::keyPressEvent(QKeyEvent *event)
{
    keys_.Press(event->key(), event->timestamp());
}

void Tmain1::keyReleaseEvent(QKeyEvent *event)
{
    const quint32 scanCode = event->nativeScanCode();
    keys_.Release(event->key(), event->timestamp(), event->isAutoRepeat(),
                  [&] { return keyHeldNow_ ? keyHeldNow_(scanCode) : std::nullopt; });
}

void Tmain1::focusOutEvent(QFocusEvent *event)
{
    keys_.FocusLost();
    QMainWindow::focusOutEvent(event);
}

void Tmain1::FormKeyDown(int key)
{
    Guarded([&] {
        Game &g = *game_;
        // Nor does a game paused out of sight take a key that still reaches its window.
        if (g.Flags.DialogOpen == 1 || g.Flags.GameActive == 0 || unseenPause_)
            return;
        switch (key) {
        case Qt::Key_Left:
            g.MoveLeft();
            break;
        case Qt::Key_Up:
            g.RotatePiece();
            break;
        case Qt::Key_Right:
            g.MoveRight();
            break;
        case Qt::Key_Down:
            if (g.StepMode == 1)
                g.StepDown();
            break;
        default:
            break;
        }
    });
}

void Tmain1::FormKeyUp(int key)
{
    Guarded([&] {
        Game &g = *game_;
        if (g.Flags.DialogOpen == 1 || g.Flags.GameActive == 0 || unseenPause_)
            return;
        if (key == Qt::Key_Down && g.StepMode == 0)
            g.DropPiece();
    });
}

void Tmain1::Timer1Timer()
{
    Guarded([&] {
        Game &g = *game_;
        g.Flags.DialogOpen = 0;
        if (g.Flags.MusicChanged == 1)
            ApplyMusic(*this, MediaPlayer1);
        LoopCheck(*this, MediaPlayer1);
        g.StepDown();
    });
}

// ---- Shell ----------------------------------------------------------------------------------

void Tmain1::SetTimerInterval(int milliseconds) { Timer1.SetInterval(milliseconds); }
void Tmain1::SetTimerEnabled(bool on) { Timer1.SetEnabled(on); }

void Tmain1::ShowCounters(std::int32_t score, std::int32_t lines)
{
    SetCaption(Label1, QString::number(score));
    SetCaption(Label2, QString::number(lines));
}

std::string Tmain1::LevelCaption() const
{
    return Label3->text().toStdString();
}

void Tmain1::SetLevelCaption(const std::string &caption)
{
    SetCaption(Label3, QString::fromStdString(caption));
}

Level Tmain1::CheckedLevel() const
{
    if (Expert1->isChecked())
        return Level::Expert;
    if (Nybrjare1->isChecked())
        return Level::Beginner;
    return Level::Normal;
}

int Tmain1::ReadToBottom()
{
    return OptionsFile().ReadToBottom();
}

void Tmain1::CloseMusic()
{
    MediaPlayer1.Close();
}

void Tmain1::ShowResult(const std::string &text)
{
    // The result keeps its single carriage return; a Qt label breaks lines only at a newline.
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    CurrentPrompts().Message(shown, QStringLiteral("Kvadrol"));
}

void Tmain1::EnterScore(std::int32_t score, std::int32_t lines, const std::string &level)
{
    kvd::EnterScore(OptionsFile(), score, lines, level, NamePrompt());
}

void Tmain1::ShowHiscore()
{
    ShowWithoutWaiting(hiscore1);
}

// ---- Host -----------------------------------------------------------------------------------

music &Tmain1::Flags() { return game_->Flags; }
void Tmain1::EnableGameTimer()
{
    Timer1.SetEnabled(true);
    // A dialog closed while this window is minimised: the game waits for the player.
    PauseWhileUnseen();
}
std::string Tmain1::MusicLabel() const { return Label9->text().toStdString(); }
void Tmain1::SetMusicLabel(const std::string &text) { SetCaption(Label9, QString::fromStdString(text)); }

} // namespace kvd

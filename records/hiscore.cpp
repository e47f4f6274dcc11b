// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/hiscore.h"

#include "core/host.h"
#include "core/prompts.h"
#include "core/dialogframe.h"
#include "core/windowplace.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QHeaderView>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>

#include <array>

namespace kvd {

namespace {

const QString kTovle = QStringLiteral("Tovle");

struct Entry {
    QString name;
    std::int32_t score;
    std::int32_t lines;
};

void WriteEntry(OptionsFile::Transaction &change, const QString &section, int place,
                const Entry &entry)
{
    change.WriteString(section, OptionsFile::NameKey(place), entry.name);
    change.WriteInteger(section, OptionsFile::ScoreKey(place), entry.score);
    change.WriteInteger(section, OptionsFile::LinesKey(place), entry.lines);
}

QTableWidget *MakeGrid(QWidget *page, const QString &name)
{
    auto *grid = new QTableWidget(11, 4, page);
    grid->setObjectName(name);
    grid->setGeometry(8, 8, 295, 280);
    // The header row is row 0 of the grid itself, as in the old string grid.
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->horizontalHeader()->setMinimumSectionSize(1);
    const std::array<int, 4> widths = {64, 94, 64, 64};
    for (int c = 0; c < 4; ++c)
        grid->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    for (int r = 0; r < 11; ++r)
        grid->setRowHeight(r, 24);
    grid->setShowGrid(true);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setTabKeyNavigation(false);
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem();
            if (r == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(grid->palette().button());
                item->setForeground(grid->palette().buttonText());
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            grid->setItem(r, c, item);
        }
    }
    return grid;
}

} // namespace

void EnterScore(const OptionsFile &file, std::int32_t score, std::int32_t lines,
                const std::string &level, const AskName &askName)
{
    const QString section = OptionsFile::ScoreSection(QString::fromStdString(level));
    if (score <= file.ReadInteger(section, OptionsFile::ScoreKey(10), 0))
        return;
    const QString name = askName();
    // The whole entry is one change, made on the table as it stands once this game holds the
    // lock: while the prompt was up, another game in the folder may have entered its result.
    file.Update([&](OptionsFile::Transaction &change) {
        if (score <= change.ReadInteger(section, OptionsFile::ScoreKey(10), 0))
            return; // the other game's results have pushed this one out
        if (score < change.ReadInteger(section, OptionsFile::ScoreKey(9), 0)) {
            WriteEntry(change, section, 10, {name, score, lines});
            return;
        }
        // Only places 9 up to 1 are compared, from the bottom up: the first entry above the
        // new score stops the shift. A hand-edited table out of order is taken as it stands.
        int p = 9;
        do {
            Entry moved{change.ReadString(section, OptionsFile::NameKey(p), kTovle),
                        change.ReadInteger(section, OptionsFile::ScoreKey(p), 0),
                        change.ReadInteger(section, OptionsFile::LinesKey(p), 0)};
            if (score < moved.score)
                break;
            WriteEntry(change, section, p + 1, moved);
            --p;
        } while (p != 0);
        WriteEntry(change, section, p + 1, {name, score, lines});
    });
}

AskName NamePrompt()
{
    return [] {
        std::optional<QString> name = CurrentPrompts().Input(
            QStringLiteral("Grattis!"), QStringLiteral("Ange ditt namn:"), kTovle);
        return name ? *name : kTovle;
    };
}

Thiscore1::Thiscore1(Host &host, OptionsFile file, QWidget *parent)
    : QWidget(parent), host_(host), file_(std::move(file))
{
    setObjectName(QStringLiteral("hiscore1"));
    setWindowTitle(QStringLiteral("Hiscore"));
    SetDialogFrame(*this, 324, 331, true);
    // Nothing is read at creation: every showing loads the tables, the first one into the
    // grids it builds, and nothing shows them before.
}

void Thiscore1::SetupUi(Ui &ui)
{
    ui.PageControl1 = new QTabWidget(this);
    ui.PageControl1->setObjectName(QStringLiteral("PageControl1"));
    ui.PageControl1->setGeometry(0, 0, 324, 331);
    ui.Beginner = new QWidget();
    ui.Beginner->setObjectName(QStringLiteral("Beginner"));
    ui.Normal = new QWidget();
    ui.Normal->setObjectName(QStringLiteral("Normal"));
    ui.Expert = new QWidget();
    ui.Expert->setObjectName(QStringLiteral("Expert"));
    ui.PageControl1->addTab(ui.Beginner, QStringLiteral("Nybörjare"));
    ui.PageControl1->addTab(ui.Normal, QStringLiteral("Normal"));
    ui.PageControl1->addTab(ui.Expert, QStringLiteral("Expert"));
    ui.StringGrid1 = MakeGrid(ui.Beginner, QStringLiteral("StringGrid1"));
    ui.StringGrid2 = MakeGrid(ui.Normal, QStringLiteral("StringGrid2"));
    ui.StringGrid3 = MakeGrid(ui.Expert, QStringLiteral("StringGrid3"));

    const std::array<QString, 4> headings = {QStringLiteral("Placering"), QStringLiteral("Namn"),
                                             QStringLiteral("Poäng"), QStringLiteral("Rader")};
    for (QTableWidget *grid : {ui.StringGrid1, ui.StringGrid2, ui.StringGrid3}) {
        for (int c = 0; c < 4; ++c)
            grid->item(0, c)->setText(headings[static_cast<std::size_t>(c)]);
        for (int r = 1; r <= 10; ++r)
            grid->item(r, 0)->setText(QString::number(r));
    }
}

void Thiscore1::LoadScores()
{
    const Ui &ui = Controls();
    const std::array<QString, 3> sections = {QStringLiteral("Beginner"), QStringLiteral("Normal"),
                                             QStringLiteral("Expert")};
    const std::array<QTableWidget *, 3> grids = {ui.StringGrid1, ui.StringGrid2, ui.StringGrid3};
    const OptionsFile::Contents contents = file_.Read();
    for (int i = 1; i <= 10; ++i) {
        for (std::size_t t = 0; t < sections.size(); ++t) {
            grids[t]->item(i, 1)->setText(
                contents.ReadString(sections[t], OptionsFile::NameKey(i), QStringLiteral("Unknown")));
            grids[t]->item(i, 2)->setText(
                QString::number(contents.ReadInteger(sections[t], OptionsFile::ScoreKey(i), 0)));
            grids[t]->item(i, 3)->setText(
                QString::number(contents.ReadInteger(sections[t], OptionsFile::LinesKey(i), 0)));
        }
    }
    // Another caption leaves the tab where the player left it.
    const QString level = QString::fromStdString(host_.LevelCaption());
    if (level == QStringLiteral("Nybörjare"))
        ui.PageControl1->setCurrentWidget(ui.Beginner);
    else if (level == QStringLiteral("Normal"))
        ui.PageControl1->setCurrentWidget(ui.Normal);
    else if (level == QStringLiteral("Expert"))
        ui.PageControl1->setCurrentWidget(ui.Expert);
}

void Thiscore1::setVisible(bool visible)
{
    if (visible)
        Controls(); // the first showing builds them
    const bool shownAlready = visible && isVisible();
    QWidget::setVisible(visible);
    // A table that is up when a game ends is shown again, with that game's result: a window that
    // is shown already gets no show event, so the reload is made here.
    if (shownAlready)
        Guarded([this] { FormShow(); });
}

void Thiscore1::FormShow()
{
    LoadScores();
}

void Thiscore1::FormClose()
{
    if (host_.Flags().GameActive)
        host_.EnableGameTimer();
}

void Thiscore1::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        PlaceAtFirstShowing(*this, *event);
        Guarded([this] { FormShow(); });
    }
    QWidget::showEvent(event);
}

void Thiscore1::closeEvent(QCloseEvent *event)
{
    Guarded([this] { FormClose(); });
    event->accept(); // hidden, kept for the next showing
}

} // namespace kvd

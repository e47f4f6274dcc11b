// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/midiSel.h"

#include "core/errors.h"
#include "core/platform.h"
#include "core/prompts.h"
#include "media/mididevice.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

#include <algorithm>

namespace kvd {

namespace {

// Rows of 13 pixels, so that the list shows eight whole names.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
    }
};

} // namespace

QStringList FindMidiFiles()
{
    // Plain files only: hidden and system entries and folders are skipped. Matching ignores
    // case, as on the file systems where the tunes were first collected. The ending is compared
    // here rather than by a name filter, which would compile a regular expression (and bring
    // its library into memory) during start-up.
    QStringList files = QDir::current().entryList(QDir::Files, QDir::Unsorted);
    files.removeIf([](const QString &name) { return !name.endsWith(QLatin1String(".mid"), Qt::CaseInsensitive); });
    return files;
}

Tmusic1::Tmusic1(Host &host, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      host_(host)
{
    setWindowTitle(QStringLiteral("Ljud"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(289, 193);
    setSizeGripEnabled(false);

    Guarded([this] { FormCreate(); });
}

void Tmusic1::BuildControls()
{
    GroupBox1 = new QGroupBox(QStringLiteral("MIDI"), this);
    GroupBox1->setGeometry(8, 8, 273, 177);

    OkButton = new QPushButton(QStringLiteral("OK"), GroupBox1);
    OkButton->setGeometry(176, 136, 65, 25);
    CheckBox1 = new QCheckBox(QStringLiteral("Spela musik"), GroupBox1);
    CheckBox1->setGeometry(160, 64, 97, 17);
    CheckBox1->setChecked(true);
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setGeometry(16, 56, 121, 108);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new RowDelegate(ListBox1));
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setGeometry(16, 24, 241, 21);
    Button1 = new QPushButton(QStringLiteral("Öppna..."), GroupBox1);
    Button1->setGeometry(176, 104, 65, 25);
    // The dialog has no default button: Qt would make one of these the default, and Enter in
    // the edit box would open the file dialog. Enter acts only on a button that has the focus.
    for (QPushButton *button : {OkButton.get(), Button1.get()}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    setTabOrder(OkButton, CheckBox1);
    setTabOrder(CheckBox1, ListBox1);
    setTabOrder(ListBox1, Edit1);
    setTabOrder(Edit1, Button1);
    OkButton->setFocus();

    connect(OkButton, &QPushButton::clicked, this, [this] { Guarded([this] { OkButtonClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] {
        if (!ListBox1->selectedItems().isEmpty())
            Guarded([this] { ListBox1Click(); });
    });

    // A sorted list box: it orders what it is given. The collator opens the language's
    // collation tables, which is why this waits for the list to be built.
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(files_.begin(), files_.end(),
                     [&order](const QString &a, const QString &b) { return order.compare(a, b) < 0; });
    ListBox1->addItems(files_);
}

void Tmusic1::FormCreate()
{
    // The files of the current directory now, at creation; the list box takes them when built.
    files_ = FindMidiFiles();
}

void Tmusic1::setVisible(bool visible)
{
    if (visible)
        controls_.Ensure();
    QDialog::setVisible(visible);
}

void Tmusic1::OkButtonClick()
{
    if (CheckBox1->isChecked()) {
        // The name part only: the file is looked up in the current directory when played.
        const QString name = FileNamePart(Edit1->text());
        host_.SetMusicLabel(name.isEmpty() ? std::string("Ingen") : name.toStdString());
        host_.Flags().PlayMusic = 1;
    } else {
        host_.SetMusicLabel("Ingen");
        host_.Flags().PlayMusic = 0;
    }
    close();
}

void Tmusic1::FormClose()
{
    if (host_.Flags().GameActive == 1) {
        host_.EnableGameTimer();
        host_.Flags().MusicChanged = 1;
    }
}

void Tmusic1::ListBox1Click()
{
    const QString folder = ProgramFolder();
    if (!QDir::setCurrent(folder))
        throw Error("Cannot change the current directory to \"" + QDir::toNativeSeparators(folder).toStdString() + "\".");
    const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
    if (!selected.isEmpty())
        Edit1->setText(selected.first()->text());
}

void Tmusic1::Button1Click()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Midifiler (*.mid)"));
    dialog.setDirectory(QDir::currentPath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // The tune is opened by its bare name later, so its folder becomes the current one.
    QDir::setCurrent(QFileInfo(path).absolutePath());
    Edit1->setText(QDir::toNativeSeparators(path));
}

QString Tmusic1::ProgramFolder() const
{
    // The shipped tunes' folder: the program's own in a portable copy.
    return GameDataDir();
}

void Tmusic1::showEvent(QShowEvent *event)
{
    if (!placed_) {
        // Centred the first time; afterwards wherever the player left it.
        placed_ = true;
        if (const QScreen *screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        OkButton->setFocus();
        // The SoundFont takes a moment to load; it starts now, in the background, so that the
        // first tune the player picks starts without holding up the game. Not at start-up:
        // most games are played without music, and the synthesizer and its font cost memory
        // and start-up time.
        Guarded([] {
            try {
                PreloadSoundFont();
            } catch (const EMCIDeviceError &) {
                // No sound here (no media module): the tune the player picks fails the same
                // way, and the music goes off without a word, as for any device failure.
            }
        });
    }
    QDialog::showEvent(event);
}

void Tmusic1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button takes Enter, as on the game's first platform; elsewhere it does nothing.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tmusic1::closeEvent(QCloseEvent *event)
{
    Guarded([this] { FormClose(); });
    event->accept();
}

} // namespace kvd

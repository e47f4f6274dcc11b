// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/midiSel.h"

#include "core/dialogkeys.h"
#include "core/errors.h"
#include "core/fonts.h"
#include "core/places.h"
#include "core/windowplace.h"
#include "core/prompts.h"
#include "media/soundfont.h"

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
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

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
    setFont(WindowFont());
    setFixedSize(289, 193);
    setSizeGripEnabled(false);

    Guarded([this] { FormCreate(); });
}

void Tmusic1::SetupUi(Ui &ui)
{
    ui.GroupBox1 = new QGroupBox(QStringLiteral("MIDI"), this);
    ui.GroupBox1->setGeometry(8, 8, 273, 177);

    ui.OkButton = new QPushButton(QStringLiteral("OK"), ui.GroupBox1);
    ui.OkButton->setGeometry(176, 136, 65, 25);
    ui.CheckBox1 = new QCheckBox(QStringLiteral("Spela musik"), ui.GroupBox1);
    ui.CheckBox1->setGeometry(160, 64, 97, 17);
    ui.CheckBox1->setChecked(true);
    ui.ListBox1 = new QListWidget(ui.GroupBox1);
    ui.ListBox1->setGeometry(16, 56, 121, 108);
    ui.ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.ListBox1->setUniformItemSizes(true);
    ui.ListBox1->setItemDelegate(new RowDelegate(ui.ListBox1));
    ui.Edit1 = new QLineEdit(ui.GroupBox1);
    ui.Edit1->setGeometry(16, 24, 241, 21);
    ui.Button1 = new QPushButton(QStringLiteral("Öppna..."), ui.GroupBox1);
    ui.Button1->setGeometry(176, 104, 65, 25);
    // The dialog has no default button: Qt would make one of these the default, and Enter in
    // the edit box would open the file dialog. Enter acts only on a button that has the focus.
    for (QPushButton *button : {ui.OkButton, ui.Button1}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    setTabOrder(ui.OkButton, ui.CheckBox1);
    setTabOrder(ui.CheckBox1, ui.ListBox1);
    setTabOrder(ui.ListBox1, ui.Edit1);
    setTabOrder(ui.Edit1, ui.Button1);
    ui.OkButton->setFocus();

    connect(ui.OkButton, &QPushButton::clicked, this, [this] { Guarded([this] { OkButtonClick(); }); });
    connect(ui.Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(ui.ListBox1, &QListWidget::itemSelectionChanged, this, [this, list = ui.ListBox1] {
        if (!list->selectedItems().isEmpty())
            Guarded([this] { ListBox1Click(); });
    });

    // A sorted list box: it orders what it is given. The collator opens the language's
    // collation tables, which is why this waits for the list to be built.
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList files = std::exchange(files_, {});
    std::stable_sort(files.begin(), files.end(),
                     [&order](const QString &a, const QString &b) { return order.compare(a, b) < 0; });
    ui.ListBox1->addItems(files);
}

void Tmusic1::FormCreate()
{
    // The files of the current directory now, at creation; the list box takes them when built.
    files_ = FindMidiFiles();
}

void Tmusic1::setVisible(bool visible)
{
    if (visible)
        Controls(); // the first showing builds them
    QDialog::setVisible(visible);
}

void Tmusic1::OkButtonClick()
{
    const Ui &ui = Controls();
    if (ui.CheckBox1->isChecked()) {
        // The name part only: the file is looked up in the current directory when played.
        const QString name = FileNamePart(ui.Edit1->text());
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
    const Ui &ui = Controls();
    const QList<QListWidgetItem *> selected = ui.ListBox1->selectedItems();
    if (!selected.isEmpty())
        ui.Edit1->setText(selected.first()->text());
}

void Tmusic1::Button1Click()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Midifiler (*.mid)"));
    dialog.setDirectory(QDir::currentPath());
    // Qt's Swedish catalogue (loaded at start) words most of the dialog; older ones miss these.
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Leta i:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Filnamn:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Filer av typen:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Öppna"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Avbryt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // The tune is opened by its bare name later, so its folder becomes the current one.
    QDir::setCurrent(QFileInfo(path).absolutePath());
    Controls().Edit1->setText(QDir::toNativeSeparators(path));
}

QString Tmusic1::ProgramFolder() const
{
    // The shipped tunes' folder: the program's own in a portable copy.
    return GameDataDir();
}

void Tmusic1::showEvent(QShowEvent *event)
{
    if (PlaceAtFirstShowing(*this, *event)) {
        Controls().OkButton->setFocus();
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
    if (!EnterPressesTheFocusedButton(*this, *event))
        QDialog::keyPressEvent(event);
}

void Tmusic1::closeEvent(QCloseEvent *event)
{
    Guarded([this] { FormClose(); });
    event->accept();
}

} // namespace kvd

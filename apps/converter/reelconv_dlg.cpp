/*
 * Runs the converter window: rows come from a folder scan or from single files, and are converted
 * one at a time. m_collected is what the rows can be rebuilt from, while m_queue holds tasks that
 * point at rows by index. OnConvert fills the queue and starts the timer; each OnTimer tick then
 * starts the front task, polls it or ends the run. m_runFlag links Pause and Convert: false means
 * stop after the current file and keep the rest, true means the next Convert queues the list anew.
 */
#include "apps/converter/reelconv_dlg.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtGlobal>
#include <algorithm>

#include "apps/converter/about_dialog.h"
#include "apps/converter/texts.h"

namespace {

// Polls at 0 % after which a conversion counts as failed.
constexpr int kStallPolls = 11;
// Instruction line 5 while a pause waits: its text, 71 blanks, the wait text.
constexpr int kPauseGap = 71;

}  // namespace

// Builds the controls and starts in folder mode, with Add, Pause and the wait bar off. The library
// is not touched here: showEvent arranges that, so a dialog that is never shown loads nothing.
CLS_ReelconvDlg::CLS_ReelconvDlg(QString libraryPath, int timerMs, QWidget *parent)
    : QDialog(parent), m_libraryPath(std::move(libraryPath)) {
    setWindowTitle(texts::kTitle);
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveDVDIcon));
    QPalette pal = palette();
    const QColor background(233, 234, 238);
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::Button, background);
    setPalette(pal);
    setAutoFillBackground(true);

    m_instructions = new QListWidget(this);
    m_instructions->setObjectName("instructionList");
    for (const QString &line : texts::kInstructions) m_instructions->addItem(line);
    m_instructions->setSelectionMode(QAbstractItemView::NoSelection);
    // Room for six lines of the first line's height, plus the frame at top and bottom and 4 spare
    // pixels.
    m_instructions->setFixedHeight(m_instructions->sizeHintForRow(0) * 6 + 2 * m_instructions->frameWidth() + 4);

    m_list = new QTreeWidget(this);
    m_list->setObjectName("conversionList");
    m_list->setColumnCount(4);
    m_list->setHeaderLabels({texts::kColumnSource, texts::kColumnStatus, texts::kColumnOutput, texts::kColumnProgress});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    m_list->setUniformRowHeights(true);
    m_list->setStyleSheet("QTreeWidget::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }");
    // 400 and 80 pixels, or as much as the status texts and headings need in this font.
    const QFontMetrics metrics = m_list->fontMetrics();
    const int pad = 16;
    // If the wider status text takes 130 pixels, the second column becomes max(80, 130 + 16) =
    // 146.
    const int widths[4] = {400,
                           std::max({80, metrics.horizontalAdvance(texts::kSucceeded) + pad,
                                     metrics.horizontalAdvance(texts::kFailed) + pad}),
                           400, std::max(80, metrics.horizontalAdvance(texts::kColumnProgress) + pad)};
    for (int c = 0; c < 4; ++c) m_list->setColumnWidth(c, widths[c]);

    m_outputEdit = new QLineEdit(this);
    m_outputEdit->setObjectName("outputEdit");
    m_outputEdit->setReadOnly(true);
    m_outputBrowse = new QPushButton(texts::kBrowse, this);
    m_outputBrowse->setObjectName("outputBrowse");
    m_folderMode = new QRadioButton(texts::kFolderMode, this);
    m_folderMode->setObjectName("folderMode");
    m_fileMode = new QRadioButton(texts::kFileMode, this);
    m_fileMode->setObjectName("fileMode");
    m_sourceEdit = new QLineEdit(this);
    m_sourceEdit->setObjectName("sourceEdit");
    m_sourceEdit->setReadOnly(true);
    m_sourceBrowse = new QPushButton(texts::kBrowse, this);
    m_sourceBrowse->setObjectName("sourceBrowse");
    m_add = new QPushButton(texts::kAdd, this);
    m_add->setObjectName("addButton");
    m_clear = new QPushButton(texts::kClearList, this);
    m_clear->setObjectName("clearButton");
    m_convert = new QPushButton(texts::kConvert, this);
    m_convert->setObjectName("convertButton");
    m_pause = new QPushButton(texts::kPause, this);
    m_pause->setObjectName("pauseButton");
    m_waitPicture = new QProgressBar(this);  // moves while a pause waits
    m_waitPicture->setObjectName("waitPicture");
    // An empty range makes the bar a busy indicator, as the length of the wait is not known.
    m_waitPicture->setRange(0, 0);
    m_waitPicture->setTextVisible(false);
    m_waitPicture->setFixedWidth(160);
    for (QPushButton *b : {m_outputBrowse, m_sourceBrowse}) b->setFixedWidth(40);
    for (QPushButton *b : {m_add, m_clear, m_convert, m_pause}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(90);
    }
    m_outputBrowse->setAutoDefault(false);
    m_sourceBrowse->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(texts::kOutputLabel, this), 0, 1);
    grid->addWidget(m_outputEdit, 0, 2);
    grid->addWidget(m_outputBrowse, 0, 3);
    grid->addWidget(m_folderMode, 1, 0);
    grid->addWidget(new QLabel(texts::kSourceLabel, this), 1, 1);
    grid->addWidget(m_sourceEdit, 1, 2);
    grid->addWidget(m_sourceBrowse, 1, 3);
    grid->addWidget(m_fileMode, 2, 0);
    grid->addWidget(m_add, 2, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_waitPicture);
    buttons->addStretch(1);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_convert);
    buttons->addWidget(m_pause);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_instructions);
    layout->addWidget(m_list, 1);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(widths[0] + widths[1] + widths[2] + widths[3] + 40, 560);

    connect(m_outputBrowse, &QPushButton::clicked, this, &CLS_ReelconvDlg::OnOutputFolder);
    connect(m_sourceBrowse, &QPushButton::clicked, this, &CLS_ReelconvDlg::OnSourceFolder);
    connect(m_add, &QPushButton::clicked, this, &CLS_ReelconvDlg::OnAdd);
    // setChecked does not emit clicked, so the calls to it in OnModeSwitch and at the end of this
    // constructor do not lead back here.
    connect(m_folderMode, &QRadioButton::clicked, this, [this] { OnModeSwitch(Mode::Folder); });
    connect(m_fileMode, &QRadioButton::clicked, this, [this] { OnModeSwitch(Mode::File); });
    connect(m_clear, &QPushButton::clicked, this, &CLS_ReelconvDlg::OnClearList);
    connect(m_convert, &QPushButton::clicked, this, &CLS_ReelconvDlg::OnConvert);
    connect(m_pause, &QPushButton::clicked, this, &CLS_ReelconvDlg::OnPause);
    m_timer.setInterval(timerMs);
    connect(&m_timer, &QTimer::timeout, this, &CLS_ReelconvDlg::OnTimer);

    m_folderMode->setChecked(true);
    m_fileMode->setChecked(false);
    m_add->setEnabled(false);
    m_pause->setEnabled(false);
    m_waitPicture->hide();

    m_chooseFolder = [](QWidget *parent, const QString &title) {
        return QFileDialog::getExistingDirectory(parent, title);
    };
    m_chooseFile = [](QWidget *parent, const QString &filters) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filters);
    };
}

void CLS_ReelconvDlg::SetChoosers(FolderChooser folder, FileChooser file) {
    m_chooseFolder = std::move(folder);
    m_chooseFile = std::move(file);
}

void CLS_ReelconvDlg::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Show events can come more than once; the flag keeps the library from being set up a second
    // time.
    if (!m_setUpDone) {
        m_setUpDone = true;
        // Over the visible dialog, as the messages of a failed set-up belong to it.
        QTimer::singleShot(0, this, &CLS_ReelconvDlg::SetUpLibrary);
    }
}

void CLS_ReelconvDlg::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    menu.addAction(texts::kAboutItem, this, [this] { CLS_AboutDlg(this).exec(); });
    menu.exec(event->globalPos());
}

// Needs m_fn filled before anything else, so a failed load ends here. A failed init or create is
// only reported: the functions stay usable, and OnTimer makes a new instance for each file anyway.
void CLS_ReelconvDlg::SetUpLibrary() {
    if (!LoadKinoxa(m_libraryPath, &m_fn)) {
        Prompt(texts::kLoadingFailed);
        return;
    }
    if (m_fn.init() != 0) Prompt(texts::kInitError);
    const int instance = m_fn.create();
    // Entry 0 may be negative here; OnTimer passes to remove only values from 0 up.
    m_instances.assign(1, instance);
    if (instance < 0) Prompt(texts::kCreateError);
}

void CLS_ReelconvDlg::Prompt(const QString &text) {
    QMessageBox box(QMessageBox::Information, texts::kPrompt, text, QMessageBox::Ok, this);
    box.exec();
}

// ---- The list ----------------------------------------------------------------------

void CLS_ReelconvDlg::SetCell(int row, Column column, const QString &text) {
    // topLevelItem gives null for a row outside the list, so such a write is ignored; Cell answers
    // with an empty string in the same case.
    if (QTreeWidgetItem *item = m_list->topLevelItem(row)) item->setText(column, text);
}

QString CLS_ReelconvDlg::Cell(int row, Column column) const {
    const QTreeWidgetItem *item = m_list->topLevelItem(row);
    return item ? item->text(column) : QString();
}

void CLS_ReelconvDlg::AddRow(const QString &source, const QString &name) {
    auto *item = new QTreeWidgetItem(m_list);
    item->setText(kSource, source);
    item->setText(kStatus, texts::kPrepare);
    // A provisional path: the callers run AssignOutputs afterwards, which settles clashes over the
    // whole list.
    item->setText(kOutput, OutputPathFor(m_outputFolder, name));
    item->setText(kProgress, "0%");
}

// Two sources that map to one output name, or an output that is some row's
// source, would overwrite each other: the later row gets a numbered name.
void CLS_ReelconvDlg::AssignOutputs() {
    // Every source is entered before the first output is chosen, so a source further down is
    // protected too. With the output folder /v/, the sources /v/a.sdv and /v/a.mp4 get /v/a.avi
    // and /v/a (2).avi, while /v/x.mp4.avi would get its own path and so becomes /v/x.mp4 (2).avi.
    QSet<QString> taken;
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) taken.insert(Cell(r, kSource));
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
        const QString source = Cell(r, kSource);
        const QString output = FreeOutputPath(OutputPathFor(m_outputFolder, QFileInfo(source).fileName()), taken);
        taken.insert(output);
        SetCell(r, kOutput, output);
    }
}

void CLS_ReelconvDlg::RebuildRows() {
    m_list->clear();
    for (const CollectedFile &f : m_collected) AddRow(JoinPath(f.folder, f.name), f.name);
    AssignOutputs();
    // The rows start afresh, so a queue kept by a pause no longer matches them.
    m_runFlag = true;
}

void CLS_ReelconvDlg::OnOutputFolder() {
    const QString chosen = m_chooseFolder(this, texts::kOutputFolderTitle);
    if (chosen.isEmpty()) return;
    // OutputPathFor appends the file name directly, so the slash must be in place here.
    m_outputFolder = chosen.endsWith('/') ? chosen : chosen + '/';
    // Rows already listed carry paths under the previous folder and have to be made again.
    if (!m_collected.empty()) RebuildRows();
    m_outputEdit->setText(m_outputFolder);
}

void CLS_ReelconvDlg::OnSourceFolder() {
    // The output folder has to come first, because each row's output path is built from it as soon
    // as the row is added.
    if (m_outputFolder.isEmpty() || !QDir(m_outputFolder).exists()) {
        Prompt(texts::kNoOutputFolder);
        return;
    }
    const QString chosen = m_chooseFolder(this, texts::kSourceFolderTitle);
    if (chosen.isEmpty()) return;
    m_sourceFolder = chosen;
    m_sourceEdit->setText(m_sourceFolder);
    m_collected.clear();
    // "/v/" is scanned as "/v" to keep the stored folders free of a trailing slash; "/" alone
    // stays, since chopping it would leave an empty path.
    ScanFolder(m_sourceFolder.size() > 1 && m_sourceFolder.endsWith('/') ? m_sourceFolder.chopped(1) : m_sourceFolder,
               &m_collected);
    RebuildRows();
    m_collectedMode = Mode::Folder;
}

void CLS_ReelconvDlg::OnAdd() {
    if (m_outputFolder.isEmpty() || !QDir(m_outputFolder).exists()) {
        Prompt(texts::kNoOutputFolder);
        return;
    }
    const QString path = m_chooseFile(this, texts::kFileFilters);
    if (path.isEmpty()) return;
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
        // Paths are compared as plain text, upper and lower case included.
        if (Cell(r, kSource) == path) {
            Prompt(texts::kAlreadyListed);
            return;
        }
    }
    // For "/v/a.mp4" the slash is at 2, which gives the name "a.mp4" and the folder "/v".
    const int slash = path.lastIndexOf('/');
    const QString name = path.mid(slash + 1);
    m_sourceFolder = path.left(slash);
    AddRow(path, name);
    AssignOutputs();
    // The collection holds either a scan or added files, so the first file added after a scan
    // drops the scan's entries.
    if (m_collectedMode == Mode::Folder) m_collected.clear();
    m_collected.push_back(CollectedFile{name, m_sourceFolder});
    m_collectedMode = Mode::File;
    // A file added while a pause waits is converted in the same run.
    if (!m_listCleared) QueueRow(m_list->topLevelItemCount() - 1);
}

// Both modes share one list, so a switch drops the rows and the queue, including what a pause had
// kept. Rows return from m_collected, without a new scan, when it was filled in this mode and the
// source folder still exists: going from folder to file mode and back restores them, unless a file
// was added in between.
void CLS_ReelconvDlg::OnModeSwitch(Mode mode) {
    m_runFlag = true;
    m_list->clear();
    m_queue.clear();
    const bool folder = mode == Mode::Folder;
    m_folderMode->setChecked(folder);
    m_fileMode->setChecked(!folder);
    m_add->setEnabled(!folder);
    m_sourceBrowse->setEnabled(folder);
    m_sourceEdit->setEnabled(folder);
    if (!m_sourceFolder.isEmpty() && QDir(m_sourceFolder).exists() && m_collectedMode == mode) {
        RebuildRows();
    } else if (folder) {
        m_sourceEdit->clear();
    }
}

void CLS_ReelconvDlg::OnClearList() {
    m_listCleared = true;
    m_list->clear();
    m_queue.clear();
    m_collected.clear();
    m_sourceEdit->clear();
    // Nothing is left to resume: the next Convert starts afresh.
    m_runFlag = true;
}

// ---- Converting --------------------------------------------------------------------

void CLS_ReelconvDlg::SetRunningControls(bool running) {
    // The mode decides what comes back after a run: Add belongs to file mode, the source folder to
    // folder mode. Locking the controls that change the list keeps the row indexes in m_queue
    // valid while the timer works on them.
    const bool folder = m_folderMode->isChecked();
    m_folderMode->setEnabled(!running);
    m_fileMode->setEnabled(!running);
    m_convert->setEnabled(!running);
    m_add->setEnabled(!running && !folder);
    m_outputBrowse->setEnabled(!running);
    m_sourceBrowse->setEnabled(!running && folder);
    m_outputEdit->setEnabled(!running);
    m_sourceEdit->setEnabled(!running && folder);
    m_clear->setEnabled(!running);
    m_pause->setEnabled(running);
}

// Starts a fresh run or resumes a paused one. With m_runFlag false the queue left by the pause is
// used as it stands, and finished rows keep their status.
void CLS_ReelconvDlg::OnConvert() {
    if (!m_fn.usable()) {
        Prompt(texts::kLoadingFailed);
        return;
    }
    if (m_runFlag) {
        // OnAdd may already have queued rows that the loop below would queue again.
        m_queue.clear();
        const int rows = m_list->topLevelItemCount();
        for (int r = 0; r < rows; ++r) {
            const QString source = Cell(r, kSource);
            if (!QFileInfo::exists(source)) {
                // With rows 0 to 2, a missing row 1 is passed over, but a missing row 2 ends the
                // call before the timer starts. Rows queued by then do no harm, as m_runFlag is
                // still true and the next Convert empties the queue.
                if (r == rows - 1) {
                    Prompt(texts::kNoSuchFile);
                    return;
                }
                continue;  // a missing file in another row is skipped
            }
            SetCell(r, kStatus, texts::kPrepare);
            SetCell(r, kProgress, "0%");
            QueueRow(r);
        }
    }
    // Also reached with an empty queue; the first tick then ends the run.
    SetRunningControls(true);
    m_timer.start();
    // Needed when resuming: EndTask takes false for a waiting pause and would stop again after one
    // file.
    m_runFlag = true;
}

// Only records the request: the file in progress is finished first, and EndTask then stops the
// timer. An empty queue means the last file is done and the closing tick is still to come, so
// there is nothing to wait for.
void CLS_ReelconvDlg::OnPause() {
    if (m_queue.empty()) return;
    m_waitPicture->show();
    m_list->setEnabled(false);
    m_instructions->item(5)->setText(texts::kInstructions[5] + QString(kPauseGap, ' ') + texts::kPleaseWait);
    m_runFlag = false;
}

// Leaves m_runFlag to the caller: EndTask keeps it false while tasks remain to be resumed, OnTimer
// sets it to true.
void CLS_ReelconvDlg::FinishRun() {
    m_waitPicture->hide();
    m_instructions->item(5)->setText(texts::kInstructions[5]);
    m_list->setEnabled(true);
    SetRunningControls(false);
    m_timer.stop();
}

// The output is read from the row when the conversion starts: it may be
// renumbered meanwhile.
void CLS_ReelconvDlg::QueueRow(int row) {
    Task t;
    t.source = Cell(row, kSource);
    t.row = row;
    m_queue.push_back(t);
}

// Closes the front task and frees its instance. The order matters: t refers into the queue, so the
// row and instance must be used before pop_front.
void CLS_ReelconvDlg::EndTask(const QString &status) {
    Task &t = m_queue.front();
    SetCell(t.row, kStatus, status);
    // A finished conversion's instance is not needed any more either.
    if (t.instance >= 0) m_fn.remove(t.instance);
    // OnTimer removes what entry 0 still holds, so -1 keeps this instance from being removed
    // twice.
    if (!m_instances.empty() && m_instances[0] == t.instance) m_instances[0] = -1;
    m_running = 0;
    m_queue.pop_front();
    if (!m_runFlag) {
        FinishRun();
        // A pause that waited for the last file leaves nothing to resume.
        if (m_queue.empty()) m_runFlag = true;
    }
}

// Each tick takes one step, chosen by m_running and the queue. With two files, the first tick
// starts one, later ticks poll it until it ends, the next starts the other, and the tick after
// that one's end finds the queue empty and closes the run. While m_running is 1, the front task is
// the one being converted.
void CLS_ReelconvDlg::OnTimer() {
    if (!m_queue.empty() && m_running == 0) {
        if (m_instances.empty()) m_instances.push_back(-1);
        if (m_instances[0] >= 0) m_fn.remove(m_instances[0]);  // the one made at start, never used
        m_instances[0] = m_fn.create();
        Task &t = m_queue.front();
        // The row's output is read now: it may have been renumbered since the task was queued.
        t.output = Cell(t.row, kOutput);
        const int instance = m_instances[0];
        // Kept in named variables so that the pointers from constData() stay valid during the
        // call.
        const QByteArray source = QFile::encodeName(t.source), output = QFile::encodeName(t.output);
        // A negative instance counts as a failed start without a call to sdvToAvi.
        const int rc = instance < 0 ? -1 : m_fn.sdvToAvi(instance, source.constData(), output.constData());
        // After a failed start m_running is still 0, so the next tick goes on with the next file;
        // a waiting pause stays pending until a later file ends or the queue runs out.
        if (rc != 0) {
            qInfo("%s", qPrintable(texts::kConversionError));
            SetCell(t.row, kStatus, texts::kFailed);
            if (instance >= 0) m_fn.remove(instance);
            m_instances[0] = -1;
            m_queue.pop_front();
            return;
        }
        t.instance = instance;
        t.stall = 0;
        m_running = 1;
        // The first poll comes with the next tick, a second after the start,
        // without holding up the window meanwhile; the row says so already.
        SetCell(t.row, kStatus, texts::kConverting);
        return;
    }
    if (m_running == 0) {
        FinishRun();
        m_runFlag = true;
        return;
    }
    Task &t = m_queue.front();
    const int percent = m_fn.getSwitchPercent(t.instance);
    // Polls at exactly 0 add up and are not reset by progress. At the default 1000 ms, a file that
    // stays at 0 is given up at its 11th poll, about 11 seconds after its start.
    if (percent == 0) ++t.stall;
    SetCell(t.row, kProgress, QString("%1%").arg(percent));
    SetCell(t.row, kStatus, texts::kConverting);
    if (percent > 99) {
        EndTask(texts::kSucceeded);
    } else if (t.stall >= kStallPolls) {
        EndTask(texts::kFailed);
    }
}

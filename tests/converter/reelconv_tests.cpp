// The converter dialog in a real X server, with the real conversion library:
// folder and file modes, Convert, Pause and resume, missing files, a stalled
// conversion, and a missing, incomplete or failing library. Screenshots of what
// the user sees go to the test's screenshot folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <deque>
#include <memory>

#include "apps/converter/reelconv_dlg.h"
#include "apps/converter/texts.h"

namespace {

// Drives the converter dialog the way a user does, by clicking its controls and then checking list
// cells, prompts and output files. Each test starts with its own temporary folder and prompt
// watcher, then builds the dialog itself through Open(). Answers for the folder and file choosers
// must be queued before the click that asks for them. Message boxes are closed by a timer while
// the click that raised them is still under way, so a test can read them as soon as the click
// returns. Conversions advance only while the event loop runs, so waiting is done with Qt's
// retrying checks and not by sleeping.
constexpr int kTickMs = 100;  // the dialog's one-second timer, shortened for the tests

// Closes every message box that comes up and keeps its title and text.
class PromptWatcher : public QObject {
public:
    // A modal box holds up the click that raised it, but its own event loop still serves this
    // timer, so Poll() can close the box from there.
    explicit PromptWatcher(const QString &shotFolder) : m_folder(shotFolder) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(20);
    }
    // The swap empties the list, so each call gives only the boxes closed since the last one.
    // Comparing with an empty list proves that nothing came up in between.
    QStringList Take() {
        QStringList seen;
        seen.swap(m_seen);
        return seen;
    }
    // Holds for one box: Poll() clears the name once the picture is saved. Call it before the
    // click that raises the box, because the box is gone when that click returns.
    void ShotNext(const QString &name) { m_shotName = name; }

private:
    // Without a screenshot name a visible box is closed in the first round that sees it. With a
    // name it takes two rounds: the first remembers the box, the second takes the picture and
    // closes it.
    void Poll() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (!m_shotName.isEmpty() && box != m_painted) {
            m_painted = box;  // one more round, so that the box is drawn before the picture is taken
            return;
        }
        // Title and text are joined with a colon, which is why the tests expect strings that start
        // with "Prompt: ".
        m_seen << box->windowTitle() + ": " + box->text();
        if (!m_shotName.isEmpty()) {
            // The whole screen: the box over the dialog, as the X server shows them.
            QGuiApplication::primaryScreen()->grabWindow(0).save(m_folder + "/" + m_shotName + ".png");
            m_shotName.clear();
        }
        // Forgotten with each closed box, so that a later box allocated at the same address is not
        // taken for one already drawn.
        m_painted = nullptr;
        box->accept();
    }
    QTimer m_timer;
    QStringList m_seen;
    QString m_folder, m_shotName;
    // Only compared with the current box, never dereferenced, so it does no harm if that box is
    // gone by the next round.
    QMessageBox *m_painted = nullptr;
};

QString Fixture(const QString &name) {
    return QString(CONVERTER_FIXTURES) + "/" + name;
}

// A RIFF file has its tag in bytes 0 to 3, a size in 4 to 7 and the form type in 8 to 11. A file
// shorter than 12 bytes fails the second comparison. This checks the header only, not that the
// content can be played.
bool IsAvi(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(12);
    return head.startsWith("RIFF") && head.mid(8, 4) == "AVI ";
}

}  // namespace

// Qt Test runs each private slot as a test of its own, with init() before and cleanup() after it,
// and initTestCase() once ahead of all. No test depends on what another left behind.
class ReelconvTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PromptWatcher> m_prompts;
    std::unique_ptr<CLS_ReelconvDlg> m_dlg;
    // Answers are taken from the front, one for each time a chooser is asked. An empty queue gives
    // a null string, which is also what Qt's own file dialogs return when cancelled.
    std::deque<QString> m_folderAnswers, m_fileAnswers;
    QString m_shots;

    QString Path(const QString &rel) const { return m_dir->path() + "/" + rel; }
    // Creates the parent folders first, because QFile::copy() does not. The copy also refuses to
    // overwrite, so putting the same name twice without removing it fails the check.
    void Put(const QString &fixture, const QString &rel) {
        QDir().mkpath(QFileInfo(Path(rel)).path());
        QVERIFY2(QFile::copy(Fixture(fixture), Path(rel)), qPrintable(rel));
    }
    // Looks a control up by its object name, so a name changed in the dialog must be changed here
    // too. A missing control ends the whole run with its name, since every caller uses the pointer
    // at once.
    template <typename T>
    T *Find(const char *name) {
        T *w = m_dlg->findChild<T *>(name);
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QTreeWidget *List() { return Find<QTreeWidget>("conversionList"); }
    // A missing row gives a text that names it, so a comparison fails with a readable message
    // instead of a null pointer being used.
    QString Cell(int row, int column) {
        QTreeWidgetItem *item = List()->topLevelItem(row);
        return item ? item->text(column) : QString("<no row %1>").arg(row);
    }
    void Click(const char *name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    // A null path, the default, selects the library path that the program itself uses; any other
    // string is passed on as it is. The prompt watcher must already exist, because a failed
    // library set-up raises its box while this runs.
    void Open(const QString &libraryPath = QString()) {
        m_dlg = libraryPath.isNull() ? std::make_unique<CLS_ReelconvDlg>(DefaultKinoxaPath(), kTickMs)
                                     : std::make_unique<CLS_ReelconvDlg>(libraryPath, kTickMs);
        // Replaces the real choosers, which would wait for a user. It is done before the dialog is
        // shown, so no click can reach the originals.
        m_dlg->SetChoosers(
            [this](QWidget *, const QString &) {
                if (m_folderAnswers.empty()) return QString();
                const QString a = m_folderAnswers.front();
                m_folderAnswers.pop_front();
                return a;
            },
            [this](QWidget *, const QString &) {
                if (m_fileAnswers.empty()) return QString();
                const QString a = m_fileAnswers.front();
                m_fileAnswers.pop_front();
                return a;
            });
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        // The wait also gives a box raised by that set-up time to come up and be closed before the
        // test calls Take().
        QTest::qWait(100);  // the library's set-up follows the first showing
    }
    // Draws the dialog alone. A message box over it appears only in the pictures that the watcher
    // takes of the screen.
    void Shot(const QString &name) { m_dlg->grab().save(m_shots + "/" + name + ".png"); }
    void ChooseOutput(const QString &folder) {
        m_folderAnswers.push_back(folder);
        Click("outputBrowse");
    }
    void AddFile(const QString &path) {
        m_fileAnswers.push_back(path);
        Click("addButton");
    }
    // Keeps handling events while it waits, which the dialog's timer needs to move the queue on.
    void WaitIdle(int ms = 30000) { QTRY_VERIFY_WITH_TIMEOUT(!m_dlg->Running(), ms); }

private slots:
    void initTestCase() {
        // A failure here skips every test, so missing fixtures are reported once and not as a row
        // of failed copies.
        QVERIFY2(QFileInfo::exists(Fixture("v21.sdv")), "fixtures missing");
        m_shots = QString(REELCONV_SCREENSHOTS);
        QDir().mkpath(m_shots);
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompts = std::make_unique<PromptWatcher>(m_shots);
        m_folderAnswers.clear();
        m_fileAnswers.clear();
    }
    // The dialog goes first, while the watcher can still close a box and the folder with its files
    // still exists.
    void cleanup() {
        m_dlg.reset();
        m_prompts.reset();
        m_dir.reset();
    }

    // The library is found in the program's own folder and starts without a word.
    void startsWithTheLibraryBesideTheProgram() {
        Open();
        QVERIFY(m_dlg->LibraryUsable());
        QCOMPARE(m_prompts->Take(), QStringList());
        QCOMPARE(m_dlg->windowTitle(), texts::kTitle);
        auto *lines = Find<QListWidget>("instructionList");
        QCOMPARE(lines->count(), 6);
        QCOMPARE(
            lines->item(2)->text(),
            QString::fromUtf8("1.Click【Output file portfolio】to select saved folder for converted recording file."));
        QVERIFY(Find<QRadioButton>("folderMode")->isChecked());
        QVERIFY(!Find<QRadioButton>("fileMode")->isChecked());
        // Folder mode is the starting mode, and adding single files belongs to file mode, so Add
        // is off from the beginning.
        QVERIFY(!Find<QPushButton>("addButton")->isEnabled());
        QVERIFY(!Find<QPushButton>("pauseButton")->isEnabled());
        QVERIFY(Find<QProgressBar>("waitPicture")->isHidden());
        QStringList headers;
        for (int c = 0; c < 4; ++c) headers << List()->headerItem()->text(c);
        QCOMPARE(headers, QStringList({"Source file path", "Status", "Output file path", "Conversion progress"}));
        Shot("reelconv_start");
    }

    void folderModeListsSubfoldersIntoOneOutputFolder() {
        Open();
        Put("v21.sdv", "src/a.sdv");
        Put("src.mp4", "src/sub/b.mp4");
        // Listed although it ends in ".bak". Only the last suffix is replaced for the output,
        // which gives "x.sdv.avi".
        Put("v21.sdv", "src/x.sdv.bak");
        Put("v21.sdv", "src/other/a.sdv");  // the same name in another folder
        Put("v21.sdv", "src/C.SDV");        // the name rule is case-sensitive
        Put("v21.sdv", "src/.hidden/h.sdv");
        QFile notes(Path("src/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        QDir().mkpath(Path("out"));

        // A source folder needs an output folder first.
        m_folderAnswers.push_back(Path("src"));
        Click("sourceBrowse");
        QCOMPARE(m_prompts->Take(), QStringList{"Prompt: " + texts::kNoOutputFolder});
        // If the refusal comes before the chooser is asked, the answer is still queued. Without
        // this line ChooseOutput() below would then receive "src" as the output folder.
        m_folderAnswers.clear();

        ChooseOutput(Path("out"));
        QCOMPARE(Find<QLineEdit>("outputEdit")->text(), Path("out/"));
        m_folderAnswers.push_back(Path("src"));
        Click("sourceBrowse");
        QCOMPARE(Find<QLineEdit>("sourceEdit")->text(), Path("src"));
        // Seven files were made and four are listed: "C.SDV", the one in the hidden folder and
        // "notes.txt" are left out. The rows follow the order of the whole relative path, so
        // "other/a.sdv" stands between "a.sdv" and "sub/b.mp4".
        QCOMPARE(List()->topLevelItemCount(), 4);
        const QStringList sources = {Path("src/a.sdv"), Path("src/other/a.sdv"), Path("src/sub/b.mp4"),
                                     Path("src/x.sdv.bak")};
        // Files from all subfolders go into one folder, so the second "a.sdv" would overwrite the
        // first one's output. It gets "a (2).avi" instead.
        const QStringList outputs = {Path("out/a.avi"), Path("out/a (2).avi"), Path("out/b.avi"),
                                     Path("out/x.sdv.avi")};
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(Cell(r, 0), sources[r]);
            QCOMPARE(Cell(r, 1), texts::kPrepare);
            QCOMPARE(Cell(r, 2), outputs[r]);
            QCOMPARE(Cell(r, 3), QString("0%"));
        }
        Shot("reelconv_folder_mode");

        // Another output folder renames every row's output.
        QDir().mkpath(Path("out2"));
        ChooseOutput(Path("out2"));
        QCOMPARE(Cell(2, 2), Path("out2/b.avi"));

        Click("convertButton");
        // No event is handled between the click and these checks, so they see the state that the
        // click itself set, before any file can be finished.
        QVERIFY(!Find<QPushButton>("convertButton")->isEnabled());
        QVERIFY(!Find<QPushButton>("clearButton")->isEnabled());
        QVERIFY(Find<QPushButton>("pauseButton")->isEnabled());
        WaitIdle();
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(Cell(r, 1), texts::kSucceeded);
            QCOMPARE(Cell(r, 3), QString("100%"));
            QVERIFY2(IsAvi(Cell(r, 2)), qPrintable(Cell(r, 2)));
        }
        QVERIFY(Find<QPushButton>("convertButton")->isEnabled());
        QVERIFY(Find<QPushButton>("sourceBrowse")->isEnabled());
        // The end of a run restores the buttons of the current mode, not all of them: Add stays
        // off in folder mode.
        QVERIFY(!Find<QPushButton>("addButton")->isEnabled());
        QVERIFY(!Find<QPushButton>("pauseButton")->isEnabled());
        Shot("reelconv_folder_converted");

        Click("clearButton");
        QCOMPARE(List()->topLevelItemCount(), 0);
        QCOMPARE(Find<QLineEdit>("sourceEdit")->text(), QString());
        QCOMPARE(m_prompts->Take(), QStringList());
    }

    void fileModeRefusesADuplicate() {
        Open();
        Put("v21.sdv", "in/one.sdv");
        Put("a21.sdv", "in/two.sdv");
        QDir().mkpath(Path("out"));
        Click("fileMode");
        QVERIFY(Find<QPushButton>("addButton")->isEnabled());
        QVERIFY(!Find<QPushButton>("sourceBrowse")->isEnabled());
        QVERIFY(!Find<QLineEdit>("sourceEdit")->isEnabled());
        AddFile(Path("in/one.sdv"));  // no output folder yet
        QCOMPARE(m_prompts->Take(), QStringList{"Prompt: " + texts::kNoOutputFolder});
        // As in folder mode, an answer left over from the refusal would otherwise be given to a
        // later Add.
        m_fileAnswers.clear();
        ChooseOutput(Path("out"));
        AddFile(Path("in/one.sdv"));
        AddFile(Path("in/two.sdv"));
        m_prompts->ShotNext("reelconv_duplicate_prompt");
        AddFile(Path("in/one.sdv"));
        QCOMPARE(m_prompts->Take(), QStringList{"Prompt: " + texts::kAlreadyListed});
        QCOMPARE(List()->topLevelItemCount(), 2);
        QCOMPARE(Cell(1, 2), Path("out/two.avi"));

        // Back to folder mode and again: the added files come back.
        Click("folderMode");
        // The switch empties the visible list only; the added files are kept for the return to
        // file mode, as the count of two below shows.
        QCOMPARE(List()->topLevelItemCount(), 0);
        Click("fileMode");
        QCOMPARE(List()->topLevelItemCount(), 2);
        Click("convertButton");
        WaitIdle();
        QCOMPARE(Cell(0, 1), texts::kSucceeded);
        QCOMPARE(Cell(1, 1), texts::kSucceeded);
        QVERIFY(IsAvi(Path("out/two.avi")));
    }

    // Pause during the second of five files lets it finish and keeps the other
    // three waiting until Convert is pressed again.
    void pauseDuringTheSecondOfFiveAndResume() {
        Open();
        QDir().mkpath(Path("out"));
        ChooseOutput(Path("out"));
        Click("fileMode");
        for (int i = 1; i <= 5; ++i) {
            Put("long21.sdv", QString("in/f%1.sdv").arg(i));
            AddFile(Path(QString("in/f%1.sdv").arg(i)));
        }
        Click("convertButton");
        // Rows count from 0, so row 1 is the second file. Waiting for it puts the pause in the
        // middle of a conversion.
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->ConvertingRow(), 1, 30000);
        QCOMPARE(Cell(0, 1), texts::kSucceeded);
        QCOMPARE(Cell(1, 1), texts::kConverting);
        Click("pauseButton");  // while the library converts the second file
        QVERIFY(Find<QProgressBar>("waitPicture")->isVisible());
        QVERIFY(!List()->isEnabled());
        const QString waiting = Find<QListWidget>("instructionList")->item(5)->text();
        // The notice is added to the sixth instruction line after 71 spaces. The number has to
        // match what the dialog inserts, character for character.
        QCOMPARE(waiting, texts::kInstructions[5] + QString(71, ' ') +
                              QString::fromUtf8("Please wait for 【Converting】 files!"));
        Shot("reelconv_pause_waiting");
        WaitIdle();
        QCOMPARE(Cell(1, 1), texts::kSucceeded);
        // The status alone would not show that a conversion had begun, so the output files must be
        // absent too.
        for (int r = 2; r < 5; ++r) {
            QCOMPARE(Cell(r, 1), texts::kPrepare);
            QVERIFY(!QFileInfo::exists(Cell(r, 2)));
        }
        QVERIFY(Find<QProgressBar>("waitPicture")->isHidden());
        QVERIFY(List()->isEnabled());
        QCOMPARE(Find<QListWidget>("instructionList")->item(5)->text(), texts::kInstructions[5]);
        Shot("reelconv_paused");

        // A file added while paused joins the run that resumes.
        Put("long21.sdv", "in/f6.sdv");
        AddFile(Path("in/f6.sdv"));
        Click("convertButton");  // resumes the three that wait, and the new one
        // Still Succeeded right after the click: a resumed run keeps the finished rows, while the
        // fresh start further down sets them back to Prepare.
        QCOMPARE(Cell(0, 1), texts::kSucceeded);
        // A pause that waits for the last file leaves nothing to resume.
        QTRY_COMPARE_WITH_TIMEOUT(Cell(4, 1), texts::kSucceeded, 30000);
        Click("pauseButton");
        WaitIdle();
        for (int r = 0; r < 6; ++r) {
            QCOMPARE(Cell(r, 1), texts::kSucceeded);
            QVERIFY(IsAvi(Cell(r, 2)));
        }
        Shot("reelconv_resumed");
        Click("convertButton");  // so Convert starts afresh with every row
        QVERIFY(m_dlg->Running());
        // Row 0 was Succeeded before the click, so Prepare here proves that nothing was left to
        // resume and the whole list starts again.
        QCOMPARE(Cell(0, 1), texts::kPrepare);
        WaitIdle();
        QCOMPARE(Cell(5, 1), texts::kSucceeded);
        QCOMPARE(m_prompts->Take(), QStringList());
    }

    void missingLastFileStartsNothingAndOtherMissingFilesAreSkipped() {
        Open();
        QDir().mkpath(Path("out"));
        ChooseOutput(Path("out"));
        Click("fileMode");
        for (int i = 1; i <= 3; ++i) {
            Put("v21.sdv", QString("in/m%1.sdv").arg(i));
            AddFile(Path(QString("in/m%1.sdv").arg(i)));
        }
        QFile::remove(Path("in/m3.sdv"));
        m_prompts->ShotNext("reelconv_missing_file_prompt");
        Click("convertButton");
        QCOMPARE(m_prompts->Take(), QStringList{"Prompt: " + texts::kNoSuchFile});
        QVERIFY(!m_dlg->Running());
        QVERIFY(Find<QPushButton>("convertButton")->isEnabled());
        // Three ticks, 300 ms, give a queue that had started in spite of the prompt time to create
        // its first output.
        QTest::qWait(3 * kTickMs);
        QVERIFY(!QFileInfo::exists(Path("out/m1.avi")));

        // Put back the last one and take away the middle one: it is skipped silently.
        QVERIFY(QFile::copy(Fixture("v21.sdv"), Path("in/m3.sdv")));
        QFile::remove(Path("in/m2.sdv"));
        Click("convertButton");
        WaitIdle();
        QCOMPARE(m_prompts->Take(), QStringList());
        QCOMPARE(Cell(0, 1), texts::kSucceeded);
        // The skipped row keeps its first status, neither failed nor succeeded, and the run still
        // goes on to row 2.
        QCOMPARE(Cell(1, 1), texts::kPrepare);
        QCOMPARE(Cell(2, 1), texts::kSucceeded);
    }

    // A conversion that cannot start fails at once; one that never makes progress
    // fails after eleven polls at 0 %; the queue goes on either way.
    void failedAndStalledConversions() {
        QStringList logged;
        // Qt takes the message handler as a plain function pointer, which only a lambda without
        // captures converts to. A static can be used without capturing it, so it carries the
        // address of the local list.
        static QStringList *sink = nullptr;
        sink = &logged;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { sink->append(text); });
        Open();
        QDir().mkpath(Path("out"));
        ChooseOutput(Path("out"));
        Click("fileMode");
        // This also creates the "in" folder, which opening the junk file for writing depends on.
        Put("v21.sdv", "in/good.sdv");
        QFile junk(Path("in/junk.sdv"));  // a valid header and no frames
        QVERIFY(junk.open(QIODevice::WriteOnly));
        QFile good(Fixture("v21.sdv"));
        QVERIFY(good.open(QIODevice::ReadOnly));
        junk.write(good.read(88));
        junk.write(QByteArray(8192, 'Z'));
        junk.close();
        Put("v21.sdv", "in/good2.sdv");
        AddFile(Path("in/junk.sdv"));
        AddFile(Path("in/good.sdv"));
        AddFile(Path("in/good2.sdv"));
        // Removed only after the rows were added, so the list already holds output paths inside a
        // folder that no longer exists. The good recordings therefore fail as well.
        QDir(Path("out")).removeRecursively();  // outputs cannot be created
        Click("convertButton");
        WaitIdle();
        for (int r = 0; r < 3; ++r) QCOMPARE(Cell(r, 1), texts::kFailed);
        // One log entry for each of the three rows shows that the queue went on after every
        // failure.
        QCOMPARE(logged.count(texts::kConversionError), 3);

        QDir().mkpath(Path("out"));
        QElapsedTimer clock;
        clock.start();
        // The previous run reached its end, so this one takes all three rows again, now with an
        // output folder to write to.
        Click("convertButton");
        QTRY_COMPARE_WITH_TIMEOUT(Cell(1, 1), texts::kSucceeded, 30000);
        QCOMPARE(Cell(0, 1), texts::kFailed);
        QCOMPARE(Cell(0, 3), QString("0%"));
        // Eleven polls of 100 ms make at least 1100 ms before the first row is given up. The time
        // measured also contains the second row's conversion, so only a lower bound can be
        // checked.
        QVERIFY(clock.elapsed() >= 11 * kTickMs);
        WaitIdle();
        QCOMPARE(Cell(2, 1), texts::kSucceeded);
        QVERIFY(!QFileInfo::exists(Path("out/junk.avi")));
        Shot("reelconv_failed_and_stalled");
        qInstallMessageHandler(previous);
    }

    void missingOrIncompleteLibrary() {
        // A path that does not exist, a library that is found but lacks something, and a bare file
        // name, which a loader would look up in its search path. All three must end in the same
        // prompt.
        const QString cases[] = {Path("nowhere/libkinoxa.so"), QString(FAKE_KINOXA_INCOMPLETE),
                                 QString("libkinoxa.so")};
        for (const QString &path : cases) {
            m_prompts->ShotNext("reelconv_library_missing");
            Open(path);
            QCOMPARE(m_prompts->Take(), QStringList{"Prompt: " + texts::kLoadingFailed});
            QVERIFY(!m_dlg->LibraryUsable());
            // The dialog stays open, and Convert says why nothing can happen.
            QDir().mkpath(Path("out"));
            ChooseOutput(Path("out"));
            Click("fileMode");
            Put("v21.sdv", "in/x.sdv");
            AddFile(Path("in/x.sdv"));
            Click("convertButton");
            QCOMPARE(m_prompts->Take(), QStringList{"Prompt: " + texts::kLoadingFailed});
            QVERIFY(!m_dlg->Running());
            QVERIFY(m_dlg->isVisible());
            m_dlg.reset();
            // The next round puts the same file again, and Put() cannot overwrite.
            QFile::remove(Path("in/x.sdv"));
        }
    }

    // Both libraries get past loading, and each then fails at a different step of the set-up. The
    // separate texts tell the user which step it was.
    void libraryThatCannotStart() {
        Open(QString(FAKE_KINOXA_INIT_FAILS));
        QCOMPARE(m_prompts->Take(), QStringList{"Prompt: " + texts::kInitError});
        // Destroyed first, because Open() builds the new dialog before the old one would be
        // released by the assignment.
        m_dlg.reset();
        Open(QString(FAKE_KINOXA_CREATE_FAILS));
        QCOMPARE(m_prompts->Take(), QStringList{"Prompt: " + texts::kCreateError});
    }
};

QTEST_MAIN(ReelconvTest)
#include "reelconv_tests.moc"

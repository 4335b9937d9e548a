// The converter's dialog: the file list filled by folder or by file, the
// conversion queue worked off one file at a time through the conversion library,
// the progress display and the pause rule. Everything runs on the dialog's thread;
// the library converts in the background between the timer's polls.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "apps/converter/file_list.h"
#include "apps/converter/kinoxa_binding.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class CLS_ReelconvDlg : public QDialog {
    Q_OBJECT
public:
    // The library's path and the conversion timer's period can be chosen for tests.
    explicit CLS_ReelconvDlg(QString libraryPath = DefaultKinoxaPath(), int timerMs = 1000, QWidget *parent = nullptr);

    // The folder and file choices; the platform's dialogs unless replaced.
    using FolderChooser = std::function<QString(QWidget *, const QString &title)>;
    using FileChooser = std::function<QString(QWidget *, const QString &filters)>;
    void SetChoosers(FolderChooser folder, FileChooser file);

    bool LibraryUsable() const { return m_fn.usable(); }
    bool Running() const { return m_timer.isActive(); }
    // The list row whose conversion runs in the library now, or -1.
    int ConvertingRow() const { return m_running && !m_queue.empty() ? m_queue.front().row : -1; }

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum Column { kSource = 0, kStatus = 1, kOutput = 2, kProgress = 3 };
    enum class Mode { None = 0, Folder = 1, File = 2 };
    struct Task {
        QString source, output;
        int instance = -1;
        int row = -1;
        int stall = 0;
    };

    void SetUpLibrary();
    void Prompt(const QString &text);

    void OnOutputFolder();
    void OnSourceFolder();
    void OnAdd();
    void OnModeSwitch(Mode mode);
    void OnClearList();
    void OnConvert();
    void OnPause();
    void OnTimer();

    void AddRow(const QString &source, const QString &name);
    void RebuildRows();
    void AssignOutputs();
    void SetCell(int row, Column column, const QString &text);
    QString Cell(int row, Column column) const;
    void SetRunningControls(bool running);
    void FinishRun();
    void QueueRow(int row);
    void EndTask(const QString &status);

    // Widgets (the dialog's controls).
    QListWidget *m_instructions = nullptr;
    QTreeWidget *m_list = nullptr;
    QLineEdit *m_outputEdit = nullptr;
    QPushButton *m_outputBrowse = nullptr;
    QRadioButton *m_folderMode = nullptr;
    QRadioButton *m_fileMode = nullptr;
    QLineEdit *m_sourceEdit = nullptr;
    QPushButton *m_sourceBrowse = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_convert = nullptr;
    QPushButton *m_pause = nullptr;
    QProgressBar *m_waitPicture = nullptr;

    // The library.
    QString m_libraryPath;
    KinoxaFunctions m_fn;
    std::vector<int> m_instances;  // entry 0 is replaced at every start of a conversion
    bool m_setUpDone = false;

    // The lists.
    QString m_outputFolder;  // ends with '/' once chosen
    QString m_sourceFolder;
    std::vector<CollectedFile> m_collected;
    Mode m_collectedMode = Mode::None;
    std::deque<Task> m_queue;

    int m_running = 0;
    bool m_runFlag = true;
    bool m_listCleared = false;
    QTimer m_timer;

    FolderChooser m_chooseFolder;
    FileChooser m_chooseFile;
};

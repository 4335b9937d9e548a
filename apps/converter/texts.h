// The converter's own texts, as the user sees them. The full-width brackets
// are U+3010 and U+3011.
#pragma once

#include <QString>

namespace texts {

// Being inline, each text is one object shared by the files that include this header; a plain
// const would give each file its own copy.
inline const QString kTitle = QStringLiteral("Recording file convertor");
inline const QString kPrompt = QStringLiteral("Prompt");

inline const QString kColumnSource = QStringLiteral("Source file path");
inline const QString kColumnStatus = QStringLiteral("Status");
inline const QString kColumnOutput = QStringLiteral("Output file path");
inline const QString kColumnProgress = QStringLiteral("Conversion progress");

inline const QString kFolderMode = QStringLiteral("Add by portfolio");
inline const QString kFileMode = QStringLiteral("Add by file");
// Used on both browse buttons, which are fixed at 40 pixels wide, so a longer text would not fit.
inline const QString kBrowse = QStringLiteral("...");
inline const QString kAdd = QStringLiteral("Add");
inline const QString kClearList = QStringLiteral("Clear list");
inline const QString kConvert = QStringLiteral("Convert");
inline const QString kPause = QStringLiteral("Pause");
inline const QString kOutputLabel = QStringLiteral("Output file portfolio");
inline const QString kSourceLabel = QStringLiteral("Source file portfolio");

// The order and number of lines matter: the dialog sizes its list for six lines, and OnPause and
// FinishRun rewrite the line at index 5, the one about pausing.
inline const QString kInstructions[6] = {
    QStringLiteral("Recording file converting to AVI tools"),
    QStringLiteral("Instructions:"),
    QStringLiteral("1.Click\u3010Output file portfolio\u3011to select saved folder for converted recording file."),
    QStringLiteral("2.Select\u3010Add by portfolio\u3011or\u3010Add by file\u3011to add .MP4 and .SDV files."),
    QStringLiteral(
        "3.Click \u3010Convert\u3011. If there is large file or many files it will take more time, please be "
        "patient."),
    QStringLiteral(
        "4.If need pause during converting, click\u3010Pause\u3011and then click\u3010Convert\u3011to continue."),
};
inline const QString kPleaseWait = QStringLiteral("Please wait for \u3010Converting\u3011 files!");

inline const QString kOutputFolderTitle = QStringLiteral("Please select storage portfolio for converted files:");
inline const QString kSourceFolderTitle = QStringLiteral("Please select source file portfolio:");
// ";;" separates the entries, and Qt takes the patterns from the last pair of brackets in each;
// the text before them is only label.
inline const QString kFileFilters =
    QStringLiteral("(*.mp4) (*.mp4);;(*.sdv) (*.sdv);;All Media Files (*.mp4,*sdv) (*.mp4 *.sdv)");

// Shown at set-up, and again at each Convert while the library is not usable.
inline const QString kLoadingFailed = QStringLiteral("Kinoxa.dll loading failed");
inline const QString kInitError = QStringLiteral("Kinoxa.dll initializing error");
inline const QString kCreateError = QStringLiteral("Creating instances error");
// Also shown when no output folder has been chosen yet, before a source chooser opens.
inline const QString kNoOutputFolder = QStringLiteral("Output file portfolio do not exist, please select again");
inline const QString kAlreadyListed = QStringLiteral("This file is already in the conversion list!");
inline const QString kNoSuchFile = QStringLiteral("The file does not exist!");

inline const QString kPrepare = QStringLiteral("prepare to convert");
inline const QString kConverting = QStringLiteral("Converting...");
// This text and kFailed are measured for the width of the status column, so longer wording widens
// it.
inline const QString kSucceeded = QStringLiteral("Conversion succeeded");
inline const QString kFailed = QStringLiteral("Conversion failed");
// Goes to the log only; the row itself shows kFailed.
inline const QString kConversionError = QStringLiteral("Conversion error");

inline const QString kAboutItem = QStringLiteral("About Reelconv...");
inline const QString kAboutTitle = QStringLiteral("About Reelconv");
inline const QString kAboutText = QStringLiteral("Reelconv Version 1.0");

}  // namespace texts

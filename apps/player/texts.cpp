/*
 * Turns text numbers into strings in the current language. A constant table maps each number to
 * its English source and a disambiguation, and the lookup hands both to Qt's translator at the
 * time of the call. Panel states go through the same lookup after being mapped to a number.
 * Nothing is cached, so a caller sees a new language as soon as it asks again.
 */
#include "apps/player/texts.h"

#include <QCoreApplication>
#include <iterator>

namespace texts {
namespace {

// Receives the braced pair that QT_TRANSLATE_NOOP3 expands to, so the field order must stay text
// first, disambiguation second. The macro drops its context argument, which is why Text has to
// name "Reelview" again. The macro also marks the strings for Qt's lupdate tool, which collects
// them for the translation files.
struct Source {
    // The English text is half of the translation key. Changing even one letter of it, a
    // misspelling included, cuts the entry off from its existing translations until the
    // translation files are updated too.
    const char *text;
    const char *number;  // the disambiguation: one entry per number, even for equal English texts
};
// Holds only an int and pointers to literals, so the whole table can be constexpr and needs no
// construction at start-up. A QString member would not allow that.
struct Entry {
    // A value of texts::Id, and the key that Text searches for. It must be unique in the table,
    // because the search stops at the first match and a second entry with the same id would never
    // be reached.
    int id;
    // For the numbered texts the disambiguation repeats the id, which keeps the "Pause" of 1035
    // apart from the "Pause" of 2053. The entries from 9001 on share a word instead: the three
    // zoom entries all use "zoom" and differ by their English text. Two entries with equal text
    // and equal word would share one translation.
    Source source;
};

// The string table. The numbers go along as disambiguation so that each entry
// keeps its own translation.
constexpr Entry kTable[] = {
    {kPlay, QT_TRANSLATE_NOOP3("Reelview", "Play", "1034")},
    {kPause, QT_TRANSLATE_NOOP3("Reelview", "Pause", "1035")},
    {kStop, QT_TRANSLATE_NOOP3("Reelview", "Stop", "1036")},
    {kBackToStart, QT_TRANSLATE_NOOP3("Reelview", "Back To Start", "1037")},
    {kDecreaseSpeed, QT_TRANSLATE_NOOP3("Reelview", "Decrease Speed", "1038")},
    {kIncreaseSpeed, QT_TRANSLATE_NOOP3("Reelview", "Increase Speed", "1039")},
    {kLocationEnd, QT_TRANSLATE_NOOP3("Reelview", "Location End", "1040")},
    {kFrameStepBack, QT_TRANSLATE_NOOP3("Reelview", "Frame Step Back", "1041")},
    {kFrameStep, QT_TRANSLATE_NOOP3("Reelview", "Frame Step", "1042")},
    {kSnapshot, QT_TRANSLATE_NOOP3("Reelview", "Snapshot", "1043")},
    {kVolume, QT_TRANSLATE_NOOP3("Reelview", "Volume", "1044")},
    {kHelp, QT_TRANSLATE_NOOP3("Reelview", "Help", "1045")},
    {kAbout, QT_TRANSLATE_NOOP3("Reelview", "About", "1046")},
    {kLanguage, QT_TRANSLATE_NOOP3("Reelview", "Language", "1048")},
    {kChinese, QT_TRANSLATE_NOOP3("Reelview", "Chinese", "1049")},
    {kEnglish, QT_TRANSLATE_NOOP3("Reelview", "English", "1050")},
    {kEZoom, QT_TRANSLATE_NOOP3("Reelview", "E-Zoom", "1051")},
    {kOpenFile, QT_TRANSLATE_NOOP3("Reelview", "Open File", "1052")},
    {kPlayer, QT_TRANSLATE_NOOP3("Reelview", "Player", "2018")},
    {kMenuOpenFile, QT_TRANSLATE_NOOP3("Reelview", "Open File(&O)", "2019")},
    {kMenuCloseFile, QT_TRANSLATE_NOOP3("Reelview", "Close File(&C)", "2020")},
    {kMenuExit, QT_TRANSLATE_NOOP3("Reelview", "Exit(&E)", "2021")},
    {kMenuFile, QT_TRANSLATE_NOOP3("Reelview", "File", "2022")},
    {kMenuFullScreen, QT_TRANSLATE_NOOP3("Reelview", "FullScreen(&F)", "2023")},
    {kMenuAlwaysFirst, QT_TRANSLATE_NOOP3("Reelview", "Always First(&T)", "2028")},
    {kMenuView, QT_TRANSLATE_NOOP3("Reelview", "View", "2029")},
    {kMenuPlayPause, QT_TRANSLATE_NOOP3("Reelview", "Play/Pause(&P)", "2030")},
    {kMenuStop, QT_TRANSLATE_NOOP3("Reelview", "Stop(&S)", "2031")},
    {kMenuStep, QT_TRANSLATE_NOOP3("Reelview", "Step(&F)", "2032")},
    {kMenuFrameStepBack, QT_TRANSLATE_NOOP3("Reelview", "Frame Step Back(&B)", "2033")},
    {kMenuBackToStart, QT_TRANSLATE_NOOP3("Reelview", "Back To Start(&W)", "2034")},
    {kMenuLocateEnd, QT_TRANSLATE_NOOP3("Reelview", "Locate End(&E)", "2035")},
    {kMenuPlay, QT_TRANSLATE_NOOP3("Reelview", "Play", "2036")},
    {kMenuSetSnapshotPath, QT_TRANSLATE_NOOP3("Reelview", "Set Snapshot Path(&S)", "2037")},
    {kMenuOpenSnapshotFolder, QT_TRANSLATE_NOOP3("Reelview", "OPen Snapshot Folder(&O)", "2038")},
    {kMenuSetting, QT_TRANSLATE_NOOP3("Reelview", "Setting", "2039")},
    {kChooseSnapshotPath, QT_TRANSLATE_NOOP3("Reelview", "Please choose Snapshot Path", "2051")},
    {kStatusFramePlay, QT_TRANSLATE_NOOP3("Reelview", "Frame Play", "2052")},
    {kStatusPause, QT_TRANSLATE_NOOP3("Reelview", "Pause", "2053")},
    {kStatusSlow16, QT_TRANSLATE_NOOP3("Reelview", "Decrease Speed /16", "2054")},
    {kStatusSlow8, QT_TRANSLATE_NOOP3("Reelview", "Decrease Speed /8", "2055")},
    {kStatusSlow4, QT_TRANSLATE_NOOP3("Reelview", "Decrease Speed /4", "2056")},
    {kStatusSlow2, QT_TRANSLATE_NOOP3("Reelview", "Decrease Speed /2", "2057")},
    {kStatusNormal, QT_TRANSLATE_NOOP3("Reelview", "Normal Play", "2058")},
    {kStatusFast2, QT_TRANSLATE_NOOP3("Reelview", "Increase Speed X2", "2059")},
    {kStatusFast4, QT_TRANSLATE_NOOP3("Reelview", "Increase Speed X4", "2060")},
    {kStatusFast8, QT_TRANSLATE_NOOP3("Reelview", "Increase Speed X8", "2061")},
    {kStatusFast16, QT_TRANSLATE_NOOP3("Reelview", "Increase Speed X16", "2062")},
    {kFastBackward, QT_TRANSLATE_NOOP3("Reelview", "Fast Backward", "2072")},
    {kCancel, QT_TRANSLATE_NOOP3("Reelview", "Cannel", "2108")},
    {kConfirm, QT_TRANSLATE_NOOP3("Reelview", "Confirm", "2109")},
    {kDecryptPassword, QT_TRANSLATE_NOOP3("Reelview", "Decrypt Password", "2110")},
    {kDecrypt, QT_TRANSLATE_NOOP3("Reelview", "Decrypt", "2120")},
    {kDraw, QT_TRANSLATE_NOOP3("Reelview", "Draw", "2126")},
    {kDrawPolygon, QT_TRANSLATE_NOOP3("Reelview", "Draw Polygon", "2127")},
    {kVsync, QT_TRANSLATE_NOOP3("Reelview", "Vsync", "2132")},
    {kRecYuvPcm, QT_TRANSLATE_NOOP3("Reelview", "Rec YUV/PCM", "2134")},
    {kSelectRecYuvPcmPath, QT_TRANSLATE_NOOP3("Reelview", "Select Rec YUV/CMP Path", "2141")},
    {kRecAudioCapture, QT_TRANSLATE_NOOP3("Reelview", "Rec Audio Capture", "2143")},
    {kSelectRecAudioCapturePath, QT_TRANSLATE_NOOP3("Reelview", "Select Rec Audio Capture(Intercom) Path", "2159")},
    {kSingleScreen, QT_TRANSLATE_NOOP3("Reelview", "Single Screen", "2160")},
    {kFourScreens, QT_TRANSLATE_NOOP3("Reelview", "Four Screens", "2161")},
    {kNineScreens, QT_TRANSLATE_NOOP3("Reelview", "Nine Screens", "2162")},
    {kSixteenScreens, QT_TRANSLATE_NOOP3("Reelview", "Sixteen Screens", "2163")},

    {kOpenStreamFile, QT_TRANSLATE_NOOP3("Reelview", "Open Stream File...", "stream")},
    {kOpenVodStreamFile, QT_TRANSLATE_NOOP3("Reelview", "Open VOD Stream File...", "vod")},
    {kOpenYuvFile, QT_TRANSLATE_NOOP3("Reelview", "Open YUV File...", "yuv")},
    {kZoomHalf, QT_TRANSLATE_NOOP3("Reelview", "Video Size 50%", "zoom")},
    {kZoomFull, QT_TRANSLATE_NOOP3("Reelview", "Video Size 100%", "zoom")},
    {kZoomDouble, QT_TRANSLATE_NOOP3("Reelview", "Video Size 200%", "zoom")},
    {kSynchronise, QT_TRANSLATE_NOOP3("Reelview", "Synchronise Panels", "sync")},
    {kCommonTimeline, QT_TRANSLATE_NOOP3("Reelview", "Common Timeline", "sync")},
    {kRawSnapshot, QT_TRANSLATE_NOOP3("Reelview", "Raw Snapshot", "capture")},
    {kCaptureToFile, QT_TRANSLATE_NOOP3("Reelview", "Capture To File...", "capture")},
    {kStopCapture, QT_TRANSLATE_NOOP3("Reelview", "Stop Capture", "capture")},
    {kSetRecYuvPcmPath, QT_TRANSLATE_NOOP3("Reelview", "Set Rec YUV/PCM Path", "folders")},
    {kOpenRecYuvPcmFolder, QT_TRANSLATE_NOOP3("Reelview", "Open Rec YUV/PCM Folder", "folders")},
    {kSetAudioCapturePath, QT_TRANSLATE_NOOP3("Reelview", "Set Rec Audio Capture Path", "folders")},
    {kOpenAudioCaptureFolder, QT_TRANSLATE_NOOP3("Reelview", "Open Rec Audio Capture Folder", "folders")},
    {kYuvFrameSize, QT_TRANSLATE_NOOP3("Reelview", "YUV Frame Size", "yuv")},
    {kWidth, QT_TRANSLATE_NOOP3("Reelview", "Width", "yuv")},
    {kHeight, QT_TRANSLATE_NOOP3("Reelview", "Height", "yuv")},
    {kOk, QT_TRANSLATE_NOOP3("Reelview", "OK", "yuv")},
    {kPolygonCaption, QT_TRANSLATE_NOOP3("Reelview", "Draw Polygon", "polygon")},
    {kPolygonArrow, QT_TRANSLATE_NOOP3("Reelview", "Arrow", "polygon")},
    {kPolygonClear, QT_TRANSLATE_NOOP3("Reelview", "Clear", "polygon")},
    {kAboutTitle, QT_TRANSLATE_NOOP3("Reelview", "About Reelview", "about")},
    {kAboutLine, QT_TRANSLATE_NOOP3("Reelview", "Reelview Version %1", "about")},
    {kFileMissing, QT_TRANSLATE_NOOP3("Reelview", "File not found: %1", "open")},
    {kNotRecording, QT_TRANSLATE_NOOP3("Reelview", "Not a playable recording: %1", "open")},
};

}  // namespace

// Searches the table from the top; it is short enough for that. Texts with a placeholder, such as
// "File not found: %1", come back with the %1 still in them, and the caller fills it with arg().
QString Text(int id) {
    for (const Entry &e : kTable) {
        // The context, text and disambiguation must all match the translation file. Without a
        // matching translation Qt returns the English source, so a missing one shows up as English
        // and not as an empty label.
        if (e.id == id) return QCoreApplication::translate("Reelview", e.source.text, e.source.number);
    }
    // A number without an entry, such as 1047, gives an empty string and no error. A new Id
    // therefore also needs its line in the table.
    return QString();
}

// Maps a panel's state to its status line. The speed step matters only in state 1; the other
// states ignore it.
QString StatusText(int playState, int speedStep) {
    switch (playState) {
        case 1:
            // Steps run from 1 to 9. The check keeps the sum below inside the nine speed texts;
            // step 10 would otherwise reach 2063, which is not in the table.
            if (speedStep < 1 || speedStep > 9) return QString();
            // Relies on the ids from kStatusSlow16 to kStatusFast16 being consecutive and ordered
            // from slowest to fastest. Step 1 gives 2054 (/16), step 5 gives 2058 (normal play)
            // and step 9 gives 2062 (X16).
            return Text(kStatusSlow16 + speedStep - 1);
        case 2: return Text(kStatusFramePlay);
        case 3: return Text(kFastBackward);
        case 4: return Text(kStatusPause);
        // Idle, which is 0, and any unknown state show no text.
        default: return QString();
    }
}

}  // namespace texts

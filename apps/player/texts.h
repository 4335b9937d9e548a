// Every text the player shows, by its number in the string table. The English
// text is the source; the language in force comes from the installed translator
// (translations/reelview_*.ts), so a language switch only needs the widgets to
// ask again.
#pragma once

#include <QString>

namespace texts {

// Numbers of the string table, and of the texts of our own that join them.
enum Id : int {
    kPlay = 1034,
    kPause = 1035,
    kStop = 1036,
    kBackToStart = 1037,
    kDecreaseSpeed = 1038,
    kIncreaseSpeed = 1039,
    kLocationEnd = 1040,
    kFrameStepBack = 1041,
    kFrameStep = 1042,
    kSnapshot = 1043,
    kVolume = 1044,
    kHelp = 1045,
    kAbout = 1046,
    kLanguage = 1048,
    kChinese = 1049,
    kEnglish = 1050,
    kEZoom = 1051,
    kOpenFile = 1052,
    kPlayer = 2018,
    kMenuOpenFile = 2019,
    kMenuCloseFile = 2020,
    kMenuExit = 2021,
    kMenuFile = 2022,
    kMenuFullScreen = 2023,
    kMenuAlwaysFirst = 2028,
    kMenuView = 2029,
    kMenuPlayPause = 2030,
    kMenuStop = 2031,
    kMenuStep = 2032,
    kMenuFrameStepBack = 2033,
    kMenuBackToStart = 2034,
    kMenuLocateEnd = 2035,
    kMenuPlay = 2036,
    kMenuSetSnapshotPath = 2037,
    kMenuOpenSnapshotFolder = 2038,
    kMenuSetting = 2039,
    kChooseSnapshotPath = 2051,
    kStatusFramePlay = 2052,
    kStatusPause = 2053,
    kStatusSlow16 = 2054,
    kStatusSlow8 = 2055,
    kStatusSlow4 = 2056,
    kStatusSlow2 = 2057,
    kStatusNormal = 2058,
    kStatusFast2 = 2059,
    kStatusFast4 = 2060,
    kStatusFast8 = 2061,
    kStatusFast16 = 2062,
    kFastBackward = 2072,
    kConfirm = 2109,
    kCancel = 2108,
    kDecryptPassword = 2110,
    kDecrypt = 2120,
    kDraw = 2126,
    kDrawPolygon = 2127,
    kVsync = 2132,
    kRecYuvPcm = 2134,
    kSelectRecYuvPcmPath = 2141,
    kRecAudioCapture = 2143,
    kSelectRecAudioCapturePath = 2159,
    kSingleScreen = 2160,
    kFourScreens = 2161,
    kNineScreens = 2162,
    kSixteenScreens = 2163,

    // Ours: the commands that had no menu item, the synchronised panels, the dialogs' labels.
    kOpenStreamFile = 9001,
    kOpenVodStreamFile,
    kOpenYuvFile,
    kZoomHalf,
    kZoomFull,
    kZoomDouble,
    kSynchronise,
    kCommonTimeline,
    kRawSnapshot,
    kCaptureToFile,
    kStopCapture,
    kSetRecYuvPcmPath,
    kOpenRecYuvPcmFolder,
    kSetAudioCapturePath,
    kOpenAudioCaptureFolder,
    kYuvFrameSize,
    kWidth,
    kHeight,
    kOk,
    kPolygonCaption,
    kPolygonArrow,
    kPolygonClear,
    kAboutTitle,
    kAboutLine,
    kFileMissing,
    kNotRecording,
};

// The text in the language in force.
QString Text(int id);

// The status text of a panel: empty when idle (0); the speed step's text while
// playing (1); "Frame Play" (2), "Fast Backward" (3), "Pause" (4).
QString StatusText(int playState, int speedStep);

// Texts that are the same in every language.
inline const QString kInitialFailed = QStringLiteral("Initial failed!");
inline const QString kInitialFailedTitle = QStringLiteral("ZivoZavi");
inline const QString kAllFilesFilter = QStringLiteral("All Files(*.*) (*)");
inline const QString kCaptureFilter =
    QStringLiteral("SDV Files (*.sdv) (*.sdv);;WAV Files (*.wav) (*.wav);;MP3 Files (*.mp3) (*.mp3)");
inline const QString kAppVersion = QStringLiteral("3.3.1");

}  // namespace texts

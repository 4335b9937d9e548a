// Command numbers of the main window: menu items, the commands without a menu
// item in the first design, and our own.
#pragma once

namespace cmd {

enum : int {
    kAbout = 1046,
    kOpenFile = 2000,
    kCloseFile = 2001,
    kExit = 2002,
    kFullScreen = 2003,
    kZoomHalf = 2004,
    kZoomFull = 2005,
    kZoomDouble = 2006,
    kAlwaysOnTop = 2007,
    kPlayPause = 2008,
    kStop = 2009,
    kStepForward = 2010,
    kStepBackward = 2011,
    kBackToStart = 2012,
    kLocateEnd = 2013,
    kSetSnapshotPath = 2016,
    kOpenSnapshotFolder = 2017,
    kOpenStream = 2123,
    kOpenVodStream = 2124,
    kDraw = 2128,
    kDrawPolygon = 2129,
    kVsync = 2133,
    kRecYuvPcm = 2135,
    kSetRecYuvPcmPath = 2138,
    kOpenRecYuvPcmFolder = 2140,
    kRecAudioCapture = 2142,
    kSetAudioCapturePath = 2157,
    kOpenAudioCaptureFolder = 2158,
    kOpenYuvFile = 2160,
    kLanguageChinese = 2162,
    kLanguageEnglish = 2163,
    kLayout1 = 2164,
    kLayout4 = 2165,
    kLayout9 = 2166,
    kLayout16 = 2167,
    // The transport panel's hidden buttons, offered in the Play menu.
    kRawSnapshot = 1034,
    kCaptureToFile = 1035,
    kStopCapture = 1036,
    // Ours.
    kSnapshot = 9100,
    kSynchronise = 9101,
};

}  // namespace cmd

#!/usr/bin/env python3
"""Writes reelview_en.ts and reelview_zh_CN.ts from the string table in texts.cpp.

The English file carries the source texts; the Chinese one the translations
below. Run it after adding a text: an entry without a translation fails."""
import html
import pathlib
import re
import sys

here = pathlib.Path(__file__).resolve().parent
table = (here.parent / "texts.cpp").read_text(encoding="utf-8")
entries = re.findall(r'QT_TRANSLATE_NOOP3\("Reelview",\s*"((?:[^"\\]|\\.)*)",\s*"([^"]*)"\)', table)

ZH = {
    "Play": "播放", "Pause": "暂停", "Stop": "停止", "Back To Start": "回到开始",
    "Decrease Speed": "减速", "Increase Speed": "加速", "Location End": "定位到结尾",
    "Frame Step Back": "单帧后退", "Frame Step": "单帧", "Snapshot": "抓图", "Volume": "声音",
    "Help": "帮助", "About": "关于", "Language": "语言", "Chinese": "中文", "English": "英文",
    "E-Zoom": "电子放大", "Open File": "打开文件", "Player": "播放器",
    "Open File(&O)": "打开文件(&O)", "Close File(&C)": "关闭文件(&C)", "Exit(&E)": "退出(&E)",
    "File": "文件", "FullScreen(&F)": "全屏(&F)", "Always First(&T)": "总在最前(&T)", "View": "查看",
    "Play/Pause(&P)": "播放/暂停(&P)", "Stop(&S)": "停止(&S)", "Step(&F)": "单帧(&F)",
    "Frame Step Back(&B)": "单帧后退(&B)", "Back To Start(&W)": "回到开始(&W)",
    "Locate End(&E)": "定位到结尾(&E)", "Set Snapshot Path(&S)": "设置抓图路径(&S)",
    "OPen Snapshot Folder(&O)": "打开抓图文件夹(&O)", "Setting": "设置",
    "Please choose Snapshot Path": "请选择抓图路径", "Frame Play": "单帧播放",
    "Decrease Speed /16": "减速 /16", "Decrease Speed /8": "减速 /8", "Decrease Speed /4": "减速 /4",
    "Decrease Speed /2": "减速 /2", "Normal Play": "正常播放", "Increase Speed X2": "加速 X2",
    "Increase Speed X4": "加速 X4", "Increase Speed X8": "加速 X8", "Increase Speed X16": "加速 X16",
    "Fast Backward": "快退", "Cannel": "取消", "Confirm": "确定", "Decrypt Password": "解密密码",
    "Decrypt": "解密", "Draw": "画图", "Draw Polygon": "画多边形", "Vsync": "垂直同步",
    "Rec YUV/PCM": "录制YUV/PCM", "Select Rec YUV/CMP Path": "选择YUV/PCM录制路径",
    "Rec Audio Capture": "录制音频采集", "Select Rec Audio Capture(Intercom) Path": "选择音频采集(对讲)录制路径",
    "Single Screen": "单画面", "Four Screens": "四画面", "Nine Screens": "九画面", "Sixteen Screens": "十六画面",
    "Open Stream File...": "打开流文件...", "Open VOD Stream File...": "打开点播流文件...",
    "Open YUV File...": "打开YUV文件...", "Video Size 50%": "视频大小 50%", "Video Size 100%": "视频大小 100%",
    "Video Size 200%": "视频大小 200%", "Synchronise Panels": "同步播放各画面", "Common Timeline": "公共时间轴",
    "Raw Snapshot": "原始抓图", "Capture To File...": "录制到文件...", "Stop Capture": "停止录制",
    "Set Rec YUV/PCM Path": "设置YUV/PCM录制路径", "Open Rec YUV/PCM Folder": "打开YUV/PCM录制文件夹",
    "Set Rec Audio Capture Path": "设置音频采集录制路径", "Open Rec Audio Capture Folder": "打开音频采集录制文件夹",
    "YUV Frame Size": "YUV帧大小", "Width": "宽", "Height": "高", "OK": "确定", "Arrow": "箭头",
    "Clear": "清除操作", "About Reelview": "关于 Reelview", "Reelview Version %1": "Reelview 版本 %1",
    "File not found: %1": "找不到文件：%1", "Not a playable recording: %1": "不是可播放的录像文件：%1",
}


def write(name, language, translate):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>",
             f'<TS version="2.1" language="{language}">', "<context>", "    <name>Reelview</name>"]
    for source, number in entries:
        text = source.encode().decode("unicode_escape")
        lines += ["    <message>", f"        <source>{html.escape(text, quote=False)}</source>",
                  f"        <comment>{html.escape(number, quote=False)}</comment>",
                  f"        <translation>{html.escape(translate(text), quote=False)}</translation>",
                  "    </message>"]
    lines += ["</context>", "</TS>", ""]
    (here / name).write_text("\n".join(lines), encoding="utf-8")


missing = sorted({s for s, _ in entries if s not in ZH})
if missing:
    sys.exit("no Chinese text for: " + ", ".join(missing))
write("reelview_en.ts", "en", lambda s: s)
write("reelview_zh_CN.ts", "zh_CN", lambda s: ZH[s])

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Reelview</name>
    <message>
        <source>Play</source>
        <comment>1034</comment>
        <translation>播放</translation>
    </message>
    <message>
        <source>Pause</source>
        <comment>1035</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gone</source>
        <comment>9999</comment>
        <translation>没了</translation>
    </message>
</context>
</TS>

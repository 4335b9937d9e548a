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
        <translation>暂停</translation>
    </message>
    <message>
        <source>Stop</source>
        <comment>1036</comment>
        <translation>停止</translation>
    </message>
    <message>
        <source>Back To Start</source>
        <comment>1037</comment>
        <translation>回到开始</translation>
    </message>
    <message>
        <source>Decrease Speed</source>
        <comment>1038</comment>
        <translation>减速</translation>
    </message>
    <message>
        <source>Increase Speed</source>
        <comment>1039</comment>
        <translation>加速</translation>
    </message>
    <message>
        <source>Location End</source>
        <comment>1040</comment>
        <translation>定位到结尾</translation>
    </message>
    <message>
        <source>Frame Step Back</source>
        <comment>1041</comment>
        <translation>单帧后退</translation>
    </message>
    <message>
        <source>Frame Step</source>
        <comment>1042</comment>
        <translation>单帧</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <comment>1043</comment>
        <translation>抓图</translation>
    </message>
    <message>
        <source>Volume</source>
        <comment>1044</comment>
        <translation>声音</translation>
    </message>
    <message>
        <source>Help</source>
        <comment>1045</comment>
        <translation>帮助</translation>
    </message>
    <message>
        <source>About</source>
        <comment>1046</comment>
        <translation>关于</translation>
    </message>
    <message>
        <source>Language</source>
        <comment>1048</comment>
        <translation>语言</translation>
    </message>
    <message>
        <source>Chinese</source>
        <comment>1049</comment>
        <translation>中文</translation>
    </message>
    <message>
        <source>English</source>
        <comment>1050</comment>
        <translation>英文</translation>
    </message>
    <message>
        <source>E-Zoom</source>
        <comment>1051</comment>
        <translation>电子放大</translation>
    </message>
    <message>
        <source>Open File</source>
        <comment>1052</comment>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Player</source>
        <comment>2018</comment>
        <translation>播放器</translation>
    </message>
    <message>
        <source>Open File(&amp;O)</source>
        <comment>2019</comment>
        <translation>打开文件(&amp;O)</translation>
    </message>
    <message>
        <source>Close File(&amp;C)</source>
        <comment>2020</comment>
        <translation>关闭文件(&amp;C)</translation>
    </message>
    <message>
        <source>Exit(&amp;E)</source>
        <comment>2021</comment>
        <translation>退出(&amp;E)</translation>
    </message>
    <message>
        <source>File</source>
        <comment>2022</comment>
        <translation>文件</translation>
    </message>
    <message>
        <source>FullScreen(&amp;F)</source>
        <comment>2023</comment>
        <translation>全屏(&amp;F)</translation>
    </message>
    <message>
        <source>Always First(&amp;T)</source>
        <comment>2028</comment>
        <translation>总在最前(&amp;T)</translation>
    </message>
    <message>
        <source>View</source>
        <comment>2029</comment>
        <translation>查看</translation>
    </message>
    <message>
        <source>Play/Pause(&amp;P)</source>
        <comment>2030</comment>
        <translation>播放/暂停(&amp;P)</translation>
    </message>
    <message>
        <source>Stop(&amp;S)</source>
        <comment>2031</comment>
        <translation>停止(&amp;S)</translation>
    </message>
    <message>
        <source>Step(&amp;F)</source>
        <comment>2032</comment>
        <translation>单帧(&amp;F)</translation>
    </message>
    <message>
        <source>Frame Step Back(&amp;B)</source>
        <comment>2033</comment>
        <translation>单帧后退(&amp;B)</translation>
    </message>
    <message>
        <source>Back To Start(&amp;W)</source>
        <comment>2034</comment>
        <translation>回到开始(&amp;W)</translation>
    </message>
    <message>
        <source>Locate End(&amp;E)</source>
        <comment>2035</comment>
        <translation>定位到结尾(&amp;E)</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>2036</comment>
        <translation>播放</translation>
    </message>
    <message>
        <source>Set Snapshot Path(&amp;S)</source>
        <comment>2037</comment>
        <translation>设置抓图路径(&amp;S)</translation>
    </message>
    <message>
        <source>OPen Snapshot Folder(&amp;O)</source>
        <comment>2038</comment>
        <translation>打开抓图文件夹(&amp;O)</translation>
    </message>
    <message>
        <source>Setting</source>
        <comment>2039</comment>
        <translation>设置</translation>
    </message>
    <message>
        <source>Please choose Snapshot Path</source>
        <comment>2051</comment>
        <translation>请选择抓图路径</translation>
    </message>
    <message>
        <source>Frame Play</source>
        <comment>2052</comment>
        <translation>单帧播放</translation>
    </message>
    <message>
        <source>Pause</source>
        <comment>2053</comment>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Decrease Speed /16</source>
        <comment>2054</comment>
        <translation>减速 /16</translation>
    </message>
    <message>
        <source>Decrease Speed /8</source>
        <comment>2055</comment>
        <translation>减速 /8</translation>
    </message>
    <message>
        <source>Decrease Speed /4</source>
        <comment>2056</comment>
        <translation>减速 /4</translation>
    </message>
    <message>
        <source>Decrease Speed /2</source>
        <comment>2057</comment>
        <translation>减速 /2</translation>
    </message>
    <message>
        <source>Normal Play</source>
        <comment>2058</comment>
        <translation>正常播放</translation>
    </message>
    <message>
        <source>Increase Speed X2</source>
        <comment>2059</comment>
        <translation>加速 X2</translation>
    </message>
    <message>
        <source>Increase Speed X4</source>
        <comment>2060</comment>
        <translation>加速 X4</translation>
    </message>
    <message>
        <source>Increase Speed X8</source>
        <comment>2061</comment>
        <translation>加速 X8</translation>
    </message>
    <message>
        <source>Increase Speed X16</source>
        <comment>2062</comment>
        <translation>加速 X16</translation>
    </message>
    <message>
        <source>Fast Backward</source>
        <comment>2072</comment>
        <translation>快退</translation>
    </message>
    <message>
        <source>Cannel</source>
        <comment>2108</comment>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm</source>
        <comment>2109</comment>
        <translation>确定</translation>
    </message>
    <message>
        <source>Decrypt Password</source>
        <comment>2110</comment>
        <translation>解密密码</translation>
    </message>
    <message>
        <source>Decrypt</source>
        <comment>2120</comment>
        <translation>解密</translation>
    </message>
    <message>
        <source>Draw</source>
        <comment>2126</comment>
        <translation>画图</translation>
    </message>
    <message>
        <source>Draw Polygon</source>
        <comment>2127</comment>
        <translation>画多边形</translation>
    </message>
    <message>
        <source>Vsync</source>
        <comment>2132</comment>
        <translation>垂直同步</translation>
    </message>
    <message>
        <source>Rec YUV/PCM</source>
        <comment>2134</comment>
        <translation>录制YUV/PCM</translation>
    </message>
    <message>
        <source>Select Rec YUV/CMP Path</source>
        <comment>2141</comment>
        <translation>选择YUV/PCM录制路径</translation>
    </message>
    <message>
        <source>Rec Audio Capture</source>
        <comment>2143</comment>
        <translation>录制音频采集</translation>
    </message>
    <message>
        <source>Select Rec Audio Capture(Intercom) Path</source>
        <comment>2159</comment>
        <translation>选择音频采集(对讲)录制路径</translation>
    </message>
    <message>
        <source>Single Screen</source>
        <comment>2160</comment>
        <translation>单画面</translation>
    </message>
    <message>
        <source>Four Screens</source>
        <comment>2161</comment>
        <translation>四画面</translation>
    </message>
    <message>
        <source>Nine Screens</source>
        <comment>2162</comment>
        <translation>九画面</translation>
    </message>
    <message>
        <source>Sixteen Screens</source>
        <comment>2163</comment>
        <translation>十六画面</translation>
    </message>
    <message>
        <source>Open Stream File...</source>
        <comment>stream</comment>
        <translation>打开流文件...</translation>
    </message>
    <message>
        <source>Open VOD Stream File...</source>
        <comment>vod</comment>
        <translation>打开点播流文件...</translation>
    </message>
    <message>
        <source>Open YUV File...</source>
        <comment>yuv</comment>
        <translation>打开YUV文件...</translation>
    </message>
    <message>
        <source>Video Size 50%</source>
        <comment>zoom</comment>
        <translation>视频大小 50%</translation>
    </message>
    <message>
        <source>Video Size 100%</source>
        <comment>zoom</comment>
        <translation>视频大小 100%</translation>
    </message>
    <message>
        <source>Video Size 200%</source>
        <comment>zoom</comment>
        <translation>视频大小 200%</translation>
    </message>
    <message>
        <source>Synchronise Panels</source>
        <comment>sync</comment>
        <translation>同步播放各画面</translation>
    </message>
    <message>
        <source>Common Timeline</source>
        <comment>sync</comment>
        <translation>公共时间轴</translation>
    </message>
    <message>
        <source>Raw Snapshot</source>
        <comment>capture</comment>
        <translation>原始抓图</translation>
    </message>
    <message>
        <source>Capture To File...</source>
        <comment>capture</comment>
        <translation>录制到文件...</translation>
    </message>
    <message>
        <source>Stop Capture</source>
        <comment>capture</comment>
        <translation>停止录制</translation>
    </message>
    <message>
        <source>Set Rec YUV/PCM Path</source>
        <comment>folders</comment>
        <translation>设置YUV/PCM录制路径</translation>
    </message>
    <message>
        <source>Open Rec YUV/PCM Folder</source>
        <comment>folders</comment>
        <translation>打开YUV/PCM录制文件夹</translation>
    </message>
    <message>
        <source>Set Rec Audio Capture Path</source>
        <comment>folders</comment>
        <translation>设置音频采集录制路径</translation>
    </message>
    <message>
        <source>Open Rec Audio Capture Folder</source>
        <comment>folders</comment>
        <translation>打开音频采集录制文件夹</translation>
    </message>
    <message>
        <source>YUV Frame Size</source>
        <comment>yuv</comment>
        <translation>YUV帧大小</translation>
    </message>
    <message>
        <source>Width</source>
        <comment>yuv</comment>
        <translation>宽</translation>
    </message>
    <message>
        <source>Height</source>
        <comment>yuv</comment>
        <translation>高</translation>
    </message>
    <message>
        <source>OK</source>
        <comment>yuv</comment>
        <translation>确定</translation>
    </message>
    <message>
        <source>Draw Polygon</source>
        <comment>polygon</comment>
        <translation>画多边形</translation>
    </message>
    <message>
        <source>Arrow</source>
        <comment>polygon</comment>
        <translation>箭头</translation>
    </message>
    <message>
        <source>Clear</source>
        <comment>polygon</comment>
        <translation>清除操作</translation>
    </message>
    <message>
        <source>About Reelview</source>
        <comment>about</comment>
        <translation>关于 Reelview</translation>
    </message>
    <message>
        <source>Reelview Version %1</source>
        <comment>about</comment>
        <translation>Reelview 版本 %1</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <comment>open</comment>
        <translation>找不到文件：%1</translation>
    </message>
    <message>
        <source>Not a playable recording: %1</source>
        <comment>open</comment>
        <translation>不是可播放的录像文件：%1</translation>
    </message>
</context>
</TS>

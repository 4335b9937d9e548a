<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Reelview</name>
    <message>
        <source>Play</source>
        <comment>1034</comment>
        <translation>Play</translation>
    </message>
    <message>
        <source>Pause</source>
        <comment>1035</comment>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <comment>1036</comment>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Back To Start</source>
        <comment>1037</comment>
        <translation>Back To Start</translation>
    </message>
    <message>
        <source>Decrease Speed</source>
        <comment>1038</comment>
        <translation>Decrease Speed</translation>
    </message>
    <message>
        <source>Increase Speed</source>
        <comment>1039</comment>
        <translation>Increase Speed</translation>
    </message>
    <message>
        <source>Location End</source>
        <comment>1040</comment>
        <translation>Location End</translation>
    </message>
    <message>
        <source>Frame Step Back</source>
        <comment>1041</comment>
        <translation>Frame Step Back</translation>
    </message>
    <message>
        <source>Frame Step</source>
        <comment>1042</comment>
        <translation>Frame Step</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <comment>1043</comment>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>Volume</source>
        <comment>1044</comment>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Help</source>
        <comment>1045</comment>
        <translation>Help</translation>
    </message>
    <message>
        <source>About</source>
        <comment>1046</comment>
        <translation>About</translation>
    </message>
    <message>
        <source>Language</source>
        <comment>1048</comment>
        <translation>Language</translation>
    </message>
    <message>
        <source>Chinese</source>
        <comment>1049</comment>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <comment>1050</comment>
        <translation>English</translation>
    </message>
    <message>
        <source>E-Zoom</source>
        <comment>1051</comment>
        <translation>E-Zoom</translation>
    </message>
    <message>
        <source>Open File</source>
        <comment>1052</comment>
        <translation>Open File</translation>
    </message>
    <message>
        <source>Player</source>
        <comment>2018</comment>
        <translation>Player</translation>
    </message>
    <message>
        <source>Open File(&amp;O)</source>
        <comment>2019</comment>
        <translation>Open File(&amp;O)</translation>
    </message>
    <message>
        <source>Close File(&amp;C)</source>
        <comment>2020</comment>
        <translation>Close File(&amp;C)</translation>
    </message>
    <message>
        <source>Exit(&amp;E)</source>
        <comment>2021</comment>
        <translation>Exit(&amp;E)</translation>
    </message>
    <message>
        <source>File</source>
        <comment>2022</comment>
        <translation>File</translation>
    </message>
    <message>
        <source>FullScreen(&amp;F)</source>
        <comment>2023</comment>
        <translation>FullScreen(&amp;F)</translation>
    </message>
    <message>
        <source>Always First(&amp;T)</source>
        <comment>2028</comment>
        <translation>Always First(&amp;T)</translation>
    </message>
    <message>
        <source>View</source>
        <comment>2029</comment>
        <translation>View</translation>
    </message>
    <message>
        <source>Play/Pause(&amp;P)</source>
        <comment>2030</comment>
        <translation>Play/Pause(&amp;P)</translation>
    </message>
    <message>
        <source>Stop(&amp;S)</source>
        <comment>2031</comment>
        <translation>Stop(&amp;S)</translation>
    </message>
    <message>
        <source>Step(&amp;F)</source>
        <comment>2032</comment>
        <translation>Step(&amp;F)</translation>
    </message>
    <message>
        <source>Frame Step Back(&amp;B)</source>
        <comment>2033</comment>
        <translation>Frame Step Back(&amp;B)</translation>
    </message>
    <message>
        <source>Back To Start(&amp;W)</source>
        <comment>2034</comment>
        <translation>Back To Start(&amp;W)</translation>
    </message>
    <message>
        <source>Locate End(&amp;E)</source>
        <comment>2035</comment>
        <translation>Locate End(&amp;E)</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>2036</comment>
        <translation>Play</translation>
    </message>
    <message>
        <source>Set Snapshot Path(&amp;S)</source>
        <comment>2037</comment>
        <translation>Set Snapshot Path(&amp;S)</translation>
    </message>
    <message>
        <source>OPen Snapshot Folder(&amp;O)</source>
        <comment>2038</comment>
        <translation>OPen Snapshot Folder(&amp;O)</translation>
    </message>
    <message>
        <source>Setting</source>
        <comment>2039</comment>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Please choose Snapshot Path</source>
        <comment>2051</comment>
        <translation>Please choose Snapshot Path</translation>
    </message>
    <message>
        <source>Frame Play</source>
        <comment>2052</comment>
        <translation>Frame Play</translation>
    </message>
    <message>
        <source>Pause</source>
        <comment>2053</comment>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Decrease Speed /16</source>
        <comment>2054</comment>
        <translation>Decrease Speed /16</translation>
    </message>
    <message>
        <source>Decrease Speed /8</source>
        <comment>2055</comment>
        <translation>Decrease Speed /8</translation>
    </message>
    <message>
        <source>Decrease Speed /4</source>
        <comment>2056</comment>
        <translation>Decrease Speed /4</translation>
    </message>
    <message>
        <source>Decrease Speed /2</source>
        <comment>2057</comment>
        <translation>Decrease Speed /2</translation>
    </message>
    <message>
        <source>Normal Play</source>
        <comment>2058</comment>
        <translation>Normal Play</translation>
    </message>
    <message>
        <source>Increase Speed X2</source>
        <comment>2059</comment>
        <translation>Increase Speed X2</translation>
    </message>
    <message>
        <source>Increase Speed X4</source>
        <comment>2060</comment>
        <translation>Increase Speed X4</translation>
    </message>
    <message>
        <source>Increase Speed X8</source>
        <comment>2061</comment>
        <translation>Increase Speed X8</translation>
    </message>
    <message>
        <source>Increase Speed X16</source>
        <comment>2062</comment>
        <translation>Increase Speed X16</translation>
    </message>
    <message>
        <source>Fast Backward</source>
        <comment>2072</comment>
        <translation>Fast Backward</translation>
    </message>
    <message>
        <source>Cannel</source>
        <comment>2108</comment>
        <translation>Cannel</translation>
    </message>
    <message>
        <source>Confirm</source>
        <comment>2109</comment>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Decrypt Password</source>
        <comment>2110</comment>
        <translation>Decrypt Password</translation>
    </message>
    <message>
        <source>Decrypt</source>
        <comment>2120</comment>
        <translation>Decrypt</translation>
    </message>
    <message>
        <source>Draw</source>
        <comment>2126</comment>
        <translation>Draw</translation>
    </message>
    <message>
        <source>Draw Polygon</source>
        <comment>2127</comment>
        <translation>Draw Polygon</translation>
    </message>
    <message>
        <source>Vsync</source>
        <comment>2132</comment>
        <translation>Vsync</translation>
    </message>
    <message>
        <source>Rec YUV/PCM</source>
        <comment>2134</comment>
        <translation>Rec YUV/PCM</translation>
    </message>
    <message>
        <source>Select Rec YUV/CMP Path</source>
        <comment>2141</comment>
        <translation>Select Rec YUV/CMP Path</translation>
    </message>
    <message>
        <source>Rec Audio Capture</source>
        <comment>2143</comment>
        <translation>Rec Audio Capture</translation>
    </message>
    <message>
        <source>Select Rec Audio Capture(Intercom) Path</source>
        <comment>2159</comment>
        <translation>Select Rec Audio Capture(Intercom) Path</translation>
    </message>
    <message>
        <source>Single Screen</source>
        <comment>2160</comment>
        <translation>Single Screen</translation>
    </message>
    <message>
        <source>Four Screens</source>
        <comment>2161</comment>
        <translation>Four Screens</translation>
    </message>
    <message>
        <source>Nine Screens</source>
        <comment>2162</comment>
        <translation>Nine Screens</translation>
    </message>
    <message>
        <source>Sixteen Screens</source>
        <comment>2163</comment>
        <translation>Sixteen Screens</translation>
    </message>
    <message>
        <source>Open Stream File...</source>
        <comment>stream</comment>
        <translation>Open Stream File...</translation>
    </message>
    <message>
        <source>Open VOD Stream File...</source>
        <comment>vod</comment>
        <translation>Open VOD Stream File...</translation>
    </message>
    <message>
        <source>Open YUV File...</source>
        <comment>yuv</comment>
        <translation>Open YUV File...</translation>
    </message>
    <message>
        <source>Video Size 50%</source>
        <comment>zoom</comment>
        <translation>Video Size 50%</translation>
    </message>
    <message>
        <source>Video Size 100%</source>
        <comment>zoom</comment>
        <translation>Video Size 100%</translation>
    </message>
    <message>
        <source>Video Size 200%</source>
        <comment>zoom</comment>
        <translation>Video Size 200%</translation>
    </message>
    <message>
        <source>Synchronise Panels</source>
        <comment>sync</comment>
        <translation>Synchronise Panels</translation>
    </message>
    <message>
        <source>Common Timeline</source>
        <comment>sync</comment>
        <translation>Common Timeline</translation>
    </message>
    <message>
        <source>Raw Snapshot</source>
        <comment>capture</comment>
        <translation>Raw Snapshot</translation>
    </message>
    <message>
        <source>Capture To File...</source>
        <comment>capture</comment>
        <translation>Capture To File...</translation>
    </message>
    <message>
        <source>Stop Capture</source>
        <comment>capture</comment>
        <translation>Stop Capture</translation>
    </message>
    <message>
        <source>Set Rec YUV/PCM Path</source>
        <comment>folders</comment>
        <translation>Set Rec YUV/PCM Path</translation>
    </message>
    <message>
        <source>Open Rec YUV/PCM Folder</source>
        <comment>folders</comment>
        <translation>Open Rec YUV/PCM Folder</translation>
    </message>
    <message>
        <source>Set Rec Audio Capture Path</source>
        <comment>folders</comment>
        <translation>Set Rec Audio Capture Path</translation>
    </message>
    <message>
        <source>Open Rec Audio Capture Folder</source>
        <comment>folders</comment>
        <translation>Open Rec Audio Capture Folder</translation>
    </message>
    <message>
        <source>YUV Frame Size</source>
        <comment>yuv</comment>
        <translation>YUV Frame Size</translation>
    </message>
    <message>
        <source>Width</source>
        <comment>yuv</comment>
        <translation>Width</translation>
    </message>
    <message>
        <source>Height</source>
        <comment>yuv</comment>
        <translation>Height</translation>
    </message>
    <message>
        <source>OK</source>
        <comment>yuv</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Draw Polygon</source>
        <comment>polygon</comment>
        <translation>Draw Polygon</translation>
    </message>
    <message>
        <source>Arrow</source>
        <comment>polygon</comment>
        <translation>Arrow</translation>
    </message>
    <message>
        <source>Clear</source>
        <comment>polygon</comment>
        <translation>Clear</translation>
    </message>
    <message>
        <source>About Reelview</source>
        <comment>about</comment>
        <translation>About Reelview</translation>
    </message>
    <message>
        <source>Reelview Version %1</source>
        <comment>about</comment>
        <translation>Reelview Version %1</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <comment>open</comment>
        <translation>File not found: %1</translation>
    </message>
    <message>
        <source>Not a playable recording: %1</source>
        <comment>open</comment>
        <translation>Not a playable recording: %1</translation>
    </message>
</context>
</TS>

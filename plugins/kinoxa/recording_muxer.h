// Writes a recording's frames into an output file: the video access units as
// they are, the audio blocks as G.711 bytes, PCM or AAC. Frames before the first
// key frame cannot be decoded and are left out; frames marked "not to be played"
// are left out as the player leaves them out. The streams are fixed when the
// first key frame and the first audio (or a few seconds without any) are in hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/file_format.h"
#include "plugins/kinoxa/audio_track.h"
#include "plugins/kinoxa/frame_cutter.h"
#include "plugins/kinoxa/media_writer.h"
#include "plugins/kinoxa/video_track.h"
#include "plugins/kinoxa/voice_decoder.h"

namespace kinoxa {

class RecordingMuxer {
public:
    // Creates the output (under a temporary name until Finish).
    bool Open(const std::string &output);
    // The recording's header after the reader rules; before the first frame.
    void SetHeader(const vireo::HeaderInfo &header);
    bool AddFrame(const RecordingFrame &frame);
    bool Finish();
    void Abort();

    const std::string &Error() const { return error_; }
    int64_t videoFrames() const { return videoFrames_; }
    int64_t audioSamples() const { return audio_.samples(); }
    int64_t droppedAudioBlocks() const { return droppedAudio_; }

private:
    bool Fail(const std::string &what);
    bool Start();
    bool WriteFrame(const RecordingFrame &frame);
    bool WriteVideo(std::vector<PacketPtr> *ready);

    vireo::HeaderInfo header_;
    int frameRate_ = 25;
    MediaWriter writer_;
    VideoTiming timing_;
    AudioTrack audio_;
    VoiceDecoder voice_;
    int videoStream_ = -1;
    bool hasAudio_ = false;
    bool sawKey_ = false, started_ = false, failed_ = false;
    std::vector<std::vector<uint8_t>> held_;
    size_t heldBytes_ = 0;
    int64_t videoFrames_ = 0;
    int64_t droppedAudio_ = 0;
    std::vector<int16_t> pcm_;
    std::string error_;
};

}  // namespace kinoxa

// One instance of the library: a background conversion of one file, or an
// output written from pushed recording bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/kinoxa/frame_cutter.h"
#include "plugins/kinoxa/media_remux.h"
#include "plugins/kinoxa/recording_muxer.h"

namespace kinoxa {

// What an instance is doing, as VQ_AVIGetSwitchState reports it.
enum CreatorState { kIdle = 0, kRunning = 1, kFinished = 2 };

class CLS_AVICreator {
public:
    CLS_AVICreator() = default;
    ~CLS_AVICreator();
    CLS_AVICreator(const CLS_AVICreator &) = delete;
    CLS_AVICreator &operator=(const CLS_AVICreator &) = delete;

    int StartConversion(const std::string &source, const std::string &output);
    int Percent() const { return percent_.load(); }
    // kIdle, kRunning, kFinished or the failure's negative code.
    int State(std::string *error) const;

    int StartRecord(const std::string &output, const uint8_t *header, size_t headerLength);
    int PutData(const uint8_t *data, size_t length);
    int StopRecord();

private:
    int Failed(int code, const std::string &why);
    void Running(const std::string &source);
    void Succeeded();
    void ConvertRecording(std::unique_ptr<RecordingMuxer> muxer, int headerMode, int64_t size);
    void ConvertMedia(std::unique_ptr<MediaRemux> remux);
    bool TakeHeader(const uint8_t *bytes);
    void Stop();

    mutable std::mutex lock_;  // state_, error_ and the push recording
    int state_ = kIdle;
    std::string error_;
    std::string source_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<int> percent_{0};

    // Push recording.
    std::unique_ptr<RecordingMuxer> recorder_;
    std::unique_ptr<FrameCutter> cutter_;
    std::vector<uint8_t> headerBytes_;  // the header while it is still arriving
    bool recording_ = false;
    bool starting_ = false;  // a conversion is being started
};

}  // namespace kinoxa

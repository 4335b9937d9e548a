/*
 * Turns I420 pictures into H.264 with libx264. Create checks the settings, opens the x264 encoder
 * and hands it to a VideoEncoder, which closes it on destruction. Encode then wraps the caller's
 * picture without copying it and returns a pointer into x264's own output, so the bytes must be
 * used before the next call. The picture counter is state kept between calls, so pictures must
 * come in display order.
 */
#include "plugins/muxel/video_encoder.h"

#include <cmath>
#include <cstdint>
#include <new>

extern "C" {
#include <x264.h>
}

namespace muxel {

namespace {

constexpr int kMaxSide = 8192;

}  // namespace

float UsableFrameRate(float frameRate) {
    return std::isfinite(frameRate) && frameRate >= 1.0f && frameRate <= 240.0f ? frameRate : 25.0f;
}

int UsableBitRate(int kbps) {
    return kbps >= 16 && kbps <= 100000 ? kbps : 800;
}

void VideoEncoder::Closer::operator()(x264_t *e) const {
    x264_encoder_close(e);
}

VideoEncoder::VideoEncoder(x264_t *e, int width, int height) : encoder_(e), width_(width), height_(height) {}

VideoEncoder::~VideoEncoder() = default;

std::unique_ptr<VideoEncoder> VideoEncoder::Create(const VideoSettings &s) {
    // 4:2:0 needs even sides.
    if (s.width <= 0 || s.height <= 0 || s.width % 2 || s.height % 2 || s.width > kMaxSide || s.height > kMaxSide)
        return nullptr;
    x264_param_t param;
    if (x264_param_default_preset(&param, "veryfast", "zerolatency") < 0) return nullptr;
    param.i_log_level = X264_LOG_NONE;
    param.i_threads = 1;
    param.i_width = s.width;
    param.i_height = s.height;
    param.i_csp = X264_CSP_I420;
    const float fps = UsableFrameRate(s.frameRate);
    // Thousandths keep fractional rates: 29.97 becomes 29970/1000.
    param.i_fps_num = static_cast<uint32_t>(std::lround(fps * 1000.0f));
    param.i_fps_den = 1000;
    param.i_keyint_max = s.keyInterval >= 1 && s.keyInterval <= 1000 ? s.keyInterval : 25;
    param.rc.i_rc_method = X264_RC_ABR;
    const int kbps = UsableBitRate(s.bitRateKbps);
    param.rc.i_bitrate = kbps;
    param.rc.i_vbv_max_bitrate = kbps;
    // A buffer as large as the rate holds one second of stream, which limits how far a key picture
    // can overshoot.
    param.rc.i_vbv_buffer_size = kbps;
    param.b_repeat_headers = 1;
    param.b_annexb = 1;
    // Comes after the settings above, since it restricts them to what the profile allows.
    if (x264_param_apply_profile(&param, "main") < 0) return nullptr;
    x264_t *e = x264_encoder_open(&param);
    if (!e) return nullptr;
    std::unique_ptr<VideoEncoder> v(new (std::nothrow) VideoEncoder(e, s.width, s.height));
    // Without the object nothing owns the handle yet, so it is closed by hand.
    if (!v) x264_encoder_close(e);
    return v;
}

bool VideoEncoder::Encode(const uint8_t *picture, const uint8_t **coded, int *size, bool *key) {
    x264_picture_t in, out;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    // The planes lie back to back without padding: at 160x120, U starts at 19200 and V at 24000.
    const size_t luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // x264 only reads the planes.
    uint8_t *y = const_cast<uint8_t *>(picture);
    in.img.plane[0] = y;
    in.img.plane[1] = y + luma;
    in.img.plane[2] = y + luma + luma / 4;
    in.img.i_stride[0] = width_;
    in.img.i_stride[1] = in.img.i_stride[2] = width_ / 2;
    in.i_pts = pts_++;
    x264_nal_t *nals = nullptr;
    int count = 0;
    const int bytes = x264_encoder_encode(encoder_.get(), &nals, &count, &in, &out);
    // On failure the three outputs are left unwritten.
    if (bytes < 0) return false;
    // The NAL units of one picture lie back to back from the first one's payload.
    *coded = bytes > 0 && count > 0 ? nals[0].p_payload : nullptr;
    *size = *coded ? bytes : 0;
    *key = *coded && out.b_keyframe;
    return true;
}

}  // namespace muxel

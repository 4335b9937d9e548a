/* The audio headers compile as C, and a C program reaches Audex and the voice
 * kit through the shared library's exports alone. */
#include <stdio.h>
#include <string.h>

#include "vireo/audex.h"
#include "vireo/h264module.h"
#include "vireo/vireo.h"
#include "vireo/voice.h"

/* Exits with 1 at the first check that fails, so the exit code alone tells the result. */
int main(void) {
    HI_VOICE_STATE enc, dec;
    int16_t pcm[80], back[HI_VOICE_MAX_SAMPLES];
    uint8_t frame[HI_VOICE_MAX_FRAME_BYTES];
    int32_t n = 0;
    int i;
    for (i = 0; i < 80; ++i) pcm[i] = (int16_t)(i * 100);
    if (strcmp(HI_VOICE_GetVersion(), "HI_VOICE_VERSION=Hi3511_VOICELIB_V1.0.0.0") != 0) return 1;
    if (strcmp(HI_AMRNB_GetVersion(), "HI_AMRNB_VERSION=Hi3511_VOICELIB_V1.0.0.0") != 0) return 1;
    if (HI_VOICE_EncReset(&enc, HI_VOICE_G711U) != 0 || HI_VOICE_DecReset(&dec, HI_VOICE_G711U) != 0) return 1;
    /* G.711 makes one byte per sample. The 80 bytes appear as 40 in frame[2], which fits a count
       of 16-bit words. */
    if (HI_VOICE_EncodeFrame(&enc, pcm, frame, 80) != 0 || frame[2] != 40) return 1;
    /* Decoding must give back as many samples as went in; their values are not compared. */
    if (HI_VOICE_DecodeFrame(&dec, frame, back, &n) != 0 || n != 80) return 1;
    if (AMR_Get_Length(7) != 32 || AudexRotate() != 0 || AudexFrame() != 0) return 1;
    /* 64 is out of range for a player id, hence -1. */
    if (AudexPlayAudio(64, frame, 4, NULL) != -1) return 1;
    if (VQ_StartAudioCapture(0, 2, 0) != -1 || VQ_PlayAudio(-1) != -1) return 1;
    /* Initial comes before the encoder calls, and Cleanup closes the sequence. */
    if (Initial() != 0 || AudioEncReset(3) != 0 || AudioEncEncode(pcm, frame, 80) != 0 || frame[2] != 22) return 1;
    Cleanup();
    printf("audio_capi: ok\n");
    return 0;
}

// The MPEG audio Layer III frame decoder under the MP3 plug-in: plain operations over an opaque
// handle. The plug-in links one implementation of them (Mp3Mpg123.cpp, over libmpg123); tests
// link fakes with the same names.
//
// One call of MP3Decode decodes exactly one frame: it consumes that frame's bytes and writes that
// frame's samples, nothing more, so the caller knows where every frame starts and ends in its
// buffer. Decoding is gapless: an encoder's info frame gives no samples, and the frames that hold
// the encoder's delay and padding give only the samples that were encoded.
#pragma once

#include <cstdint>

// Results of MP3Decode.
enum Mp3DecodeResult : int {
    MP3_OK = 0,
    MP3_ERR_INDATA_UNDERFLOW = -1,    // the frame is not complete in the input; nothing consumed
    MP3_ERR_MAINDATA_UNDERFLOW = -2,  // the frame's bit reservoir reaches before the input; the
                                      // frame is consumed, its samples are not usable
    MP3_ERR_FREE_BITRATE_SYNC = -3,   // free-bitrate frame whose end (the next sync) is not found
                                      // and whose size the frames before it do not tell
    MP3_ERR_INVALID_FRAMEHEADER = -6, // not a Layer III frame header; nothing consumed
    MP3_ERR_INVALID_HUFFCODES = -9,   // the frame's data could not be decoded; the frame is consumed
    MP3_ERR_INVALID_ARGUMENT = -10,   // missing handle, cursor or output
};

// The most PCM one frame gives: 1152 samples x 2 channels x 2 bytes.
constexpr int kMp3MaxFramePcmBytes = 4608;

// Seven 32-bit values about the frame decoded last.
struct Mp3FrameInfo {
    int32_t bitrate;        // bits per second (a Xing info frame: the average it records)
    int32_t nChans;         // 1 or 2
    int32_t samprate;       // Hz
    int32_t bitsPerSample;  // always 16
    int32_t outputSamps;    // samples this frame gave x channels (a whole frame: samples per
                            // frame x channels; fewer or none where the gapless cut applies)
    int32_t layer;          // 3
    int32_t version;        // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
};

// A new decoder, or null when it cannot be created.
void* MP3InitDecoder();

// Frees a decoder; null is ignored.
void MP3FreeDecoder(void* handle);

// Offset of the first byte 0xFF followed by a byte of 0xE0 or more, scanning offsets 0 to
// length - 2; -1 when there is none.
int MP3FindSyncWord(const uint8_t* data, int length);

// Decodes the frame at *data (bytesLeft bytes there) into pcm (room for kMp3MaxFramePcmBytes,
// interleaved 16-bit samples) and advances *data and *bytesLeft past what it consumed. Returns
// MP3_OK or one of the errors above.
int MP3Decode(void* handle, const uint8_t** data, int* bytesLeft, int16_t* pcm);

// Fills *info from the frame decoded last; seven zeros for a bad handle or a frame that is not
// Layer III (or when nothing was decoded yet).
void MP3GetLastFrameInfo(void* handle, Mp3FrameInfo* info);

// Nonzero for a null handle or one that is not a live decoder of this implementation.
int IsBadDecoderHandle(void* handle);

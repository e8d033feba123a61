// The audio recorder (application type 16): the exported calls behind Qel_AudRecorder...,
// carried out on the routine task.
#pragma once

#include "QelExports.h"

#include <cstdint>

struct CoreCB;
struct QelTaskResultMsg;

// Device kinds of a setting record: 0 the device numbered in the record, 1 the default device.
constexpr int32_t AUDREC_DEVICE_NUMBERED = 0;
constexpr int32_t AUDREC_DEVICE_DEFAULT = 1;

// Output naming modes: 0 the output's destination is the file path; 1 it is a folder and the
// file is named after the local date and time; 2 it is a folder and the file is named after the
// setting id. Outputs of the raw PCM codec are WAV files.
constexpr uint16_t AUDREC_NAME_PATH = 0;
constexpr uint16_t AUDREC_NAME_TIME = 1;
constexpr uint16_t AUDREC_NAME_SETTING = 2;

#pragma pack(push, 1)
// The setting record of the record and play commands (18 bytes with 32-bit pointers; 8 bytes
// more here).
struct AudRecSetting {
    int32_t DeviceKind;
    int32_t DeviceNumber;        // kind 0 only
    CodecSet* Format;            // the PCM format of the device
    void* List;                  // recording: CodecSetNode* outputs; playing: SourceNode* files
    uint16_t NamingMode;         // recording
};
// The loop command's record: the record side, the playback side's device and format, and the
// encoder's settings.
struct AudLoopSetting {
    AudRecSetting Record;
    int32_t PlayDeviceKind;
    int32_t PlayDeviceNumber;
    CodecSet* PlayFormat;
    CodecSet* Encoder;
};
#pragma pack(pop)

uint8_t Qel_AddAudRecSetting(uint32_t recorderId, CodecSet* set, const void* dest);
uint8_t Qel_DelAudRecSetting(uint32_t recorderId, int* settingId);
uint8_t Qel_ProcessCommAudRec(uint32_t recorderId, int command, void* argument);
uint8_t Qel_OpenFileAudRec(int flag);
uint8_t Qel_SetAudRecStatCallBack(ReportCallBack callback);
uint8_t Qel_SetAudRecResultCallback(ResultCallBack callback);

uint16_t QelAudRecorderCount();
// Routine task: the state of the recorder with the id, -1 when there is none; and the ids of the
// list in order.
int32_t QelAudRecorderState(uint32_t recorderId);
int QelAudRecorderIds(uint32_t* out, int max);

// Routine task: the end of a recorder's job.
void Qel_ProcessResultAudRec(const QelTaskResultMsg* msg, CoreCB* cb);

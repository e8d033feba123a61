// The private window messages the GUI's windows send each other (the window-message base plus n).
#pragma once

// Gives each private window message its own number as a fixed offset from kWmUser, so that a
// sender and a handler agree on the value at compile time. The offsets run from 1 to 60 with gaps
// such as 5, 7, 8 and 41, and one more stands apart at 100. All are plain unsigned constants, the
// type that MainWindowLink::SendWindowMessage takes for its message.
inline constexpr unsigned kWmUser = 0x0400;

// A new message needs an offset that no other line uses. Two equal values would compile, but a
// handler could not tell the messages apart, and in one switch they would be duplicate case
// labels.
inline constexpr unsigned UM_START_TRANSCODING = kWmUser + 1;
inline constexpr unsigned UM_TRANSCODE_PROGRESS = kWmUser + 2;
inline constexpr unsigned UM_GET_MEDIA_FILE_INFO = kWmUser + 3;
inline constexpr unsigned UM_CORE_OUTPUT_INFO = kWmUser + 4;
inline constexpr unsigned UM_SHOW_RIPPING = kWmUser + 6;
inline constexpr unsigned UM_RESCAN_INPUT_FOLDER = kWmUser + 9;
inline constexpr unsigned UM_LOAD_FILE_RESULT = kWmUser + 10;
inline constexpr unsigned UM_TRANSCODE_CURRENT_INFO = kWmUser + 11;
inline constexpr unsigned UM_START_FILETRANS_RESULT = kWmUser + 12;
inline constexpr unsigned UM_STOP_FILETRANS_RESULT = kWmUser + 13;
inline constexpr unsigned UM_SHUTDOWN_PC = kWmUser + 20;
inline constexpr unsigned UM_LOAD_DOWNLOAD_FILE_RESULT = kWmUser + 30;
inline constexpr unsigned UM_GET_DOWNLOAD_FILE_INFO = kWmUser + 31;
inline constexpr unsigned UM_START_FILEDOWNLOAD_RESULT = kWmUser + 32;
inline constexpr unsigned UM_STOP_FILEDOWNLOAD_RESULT = kWmUser + 33;
inline constexpr unsigned UM_PROGRESS_DOWNLOADING = kWmUser + 34;
inline constexpr unsigned UM_START_TRANS_DOWNLOADING = kWmUser + 35;
inline constexpr unsigned UM_DOWNLOAD_CURRENT_INFO = kWmUser + 36;
inline constexpr unsigned UM_CLOSE_APP = kWmUser + 37;
inline constexpr unsigned UM_SET_SCHEDULE = kWmUser + 38;
inline constexpr unsigned UM_ADD_INPUT_FILES = kWmUser + 39;
inline constexpr unsigned UM_GET_AUTH_INFO = kWmUser + 40;
inline constexpr unsigned UM_PACKET_CATCHER_START_RESULT = kWmUser + 42;
inline constexpr unsigned UM_PACKET_CATCHER_STOP_RESULT = kWmUser + 43;
inline constexpr unsigned UM_SHOW_PRODUCT_NODE = kWmUser + 44;
inline constexpr unsigned UM_ADAPTER_LIST_CHANGED = kWmUser + 45;
inline constexpr unsigned UM_STOP_DETECT_ADAPTERS = kWmUser + 46;
inline constexpr unsigned UM_ADAPTER_STATE_CHANGED = kWmUser + 47;
inline constexpr unsigned UM_CHECK_ADAPTERS = kWmUser + 48;
inline constexpr unsigned UM_CAPTURED_URL = kWmUser + 49;
inline constexpr unsigned UM_START_URL_CATCHER = kWmUser + 50;
// The _PLUS messages have numbers of their own, so one window can handle both sets:
// UM_START_FILEDOWNLOAD_RESULT is 1024 + 32 = 1056, this one 1024 + 51 = 1075.
inline constexpr unsigned UM_START_FILEDOWNLOAD_RESULT_PLUS = kWmUser + 51;
inline constexpr unsigned UM_STOP_FILEDOWNLOAD_RESULT_PLUS = kWmUser + 52;
inline constexpr unsigned UM_PROGRESS_DOWNLOADING_PLUS = kWmUser + 53;
inline constexpr unsigned UM_CURRENT_INFO_REPORT_PLUS = kWmUser + 54;
inline constexpr unsigned UM_STOP_RECORDING = kWmUser + 55;
inline constexpr unsigned UM_DOWNLOAD_FINISHED = kWmUser + 56;
inline constexpr unsigned UM_LINK_ADDED = kWmUser + 57;
inline constexpr unsigned UM_SET_SCHEDULE_PLUS = kWmUser + 58;
inline constexpr unsigned UM_AUTO_RECORD_CHANGED = kWmUser + 59;
inline constexpr unsigned UM_START_NEXT_DOWNLOAD = kWmUser + 60;
// 1024 + 100 = 1124, apart from the run that ends with UM_START_NEXT_DOWNLOAD at 1084.
inline constexpr unsigned UM_SCHEDULE_ARRIVED = kWmUser + 100;

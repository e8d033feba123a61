/* The boundary headers stay plain C: this file only has to compile as C11. */
#include "MediaRecords.h"
#include "StreamReader.h"

int CorvassoBoundaryHeadersCompileAsC(void) {
    StreamOpenRecord record;
    StreamReaderApi api;
    record.IcyStream = 0;
    api.Module = 0;
    return (int)sizeof record + record.IcyStream + (api.Module == 0);
}

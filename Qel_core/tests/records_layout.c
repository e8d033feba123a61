/* The boundary records as plain C sees them. */
#include "QelExports.h"
#include "StreamReader.h"
#include "VtLogApi.h"
#include "records_layout.h"

const QelLayoutEntry kCLayout[] = {
#include "records_layout.inc"
    {NULL, 0, 0},
};

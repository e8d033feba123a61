/* One entry of a record layout table: what it names, the value the compiler gives, the value the
 * records must have. */
#ifndef CORVASSO_RECORDS_LAYOUT_H
#define CORVASSO_RECORDS_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QelLayoutEntry {
    const char* Name;
    size_t Value;
    size_t Expected;
} QelLayoutEntry;

/* The table as a C translation unit sees the records, ended by a null name. */
extern const QelLayoutEntry kCLayout[];

#define G (sizeof(void*) - 4)
#define LAYOUT(rec, field, expected) {#rec "." #field, offsetof(rec, field), (expected)},
#define SIZE(rec, expected) {"sizeof " #rec, sizeof(rec), (expected)},

#ifdef __cplusplus
}
#endif

#endif

/* logger.h: the host's log service.
 *
 * loggerMessage records one report. Every record is kept in memory (tests read
 * them with loggerRecordCount / loggerRecordAt and drop them with loggerClear),
 * and records whose level is at or above the level in the environment variable
 * ZEL_LOG_LEVEL are printed to stderr as they arrive (unset: nothing printed).
 * Levels: 3 warning, 4 error.
 *
 * THREADS: none of these calls takes a lock; the records are one unlocked
 * list. Call them from one thread at a time: a host that runs the library or
 * the plug-in on a thread of its own reports and reads the records there.
 * That holds today: the library and the plug-in report from the one thread
 * they run on (the library's worker threads report nothing), the command-line
 * host reads and clears the records on its main thread between two calls of
 * the plug-in, and its reading and writing threads never log here (their
 * failures go to the run's own error slots). The print level is read once,
 * on the first report. */
#ifndef ZEL_LOGGER_H
#define ZEL_LOGGER_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

typedef struct LoggerRecord {
    int32_t level;
    int32_t line;
    char source[64]; /* e.g. "src\\texture", truncated to fit */
    uint32_t module;
    char text[128];
} LoggerRecord;

ZEL_API int32_t loggerMessage(int32_t level, int32_t line, const char* source, uint32_t module,
                              const char* text);

/* Number of records kept since the last loggerClear. */
ZEL_API int32_t loggerRecordCount(void);
/* Copies record i (0 = oldest) into *out; returns 0, or -1 when out of range. */
ZEL_API int32_t loggerRecordAt(int32_t i, LoggerRecord* out);
ZEL_API void loggerClear(void);

ZEL_EXTERN_C_END

#endif

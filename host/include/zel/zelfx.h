/* zelfx.h: effect services of the host.
 *
 * What an operator (effect plug-in) asks the host for while it runs: the
 * abort poll and its inhibition, the values the host keeps per use of the
 * effect (startup tags), and the video fields it reads and writes.
 *
 * The host side of these services is installed by the host program or a
 * test (the zelfx... functions): the startup tag table, the field source
 * that opGetField reads from and the field sink that opPutField hands to.
 * One thread: the services are called from the host's thread only (the
 * operator directory excepted). */
#ifndef ZEL_ZELFX_H
#define ZEL_ZELFX_H

#include <stdint.h>

#include "zelapi.h"
#include "zelimg.h"

ZEL_EXTERN_C_BEGIN

/* ---- abort poll ---------------------------------------------------------- */

/* Lets the host look for a user abort between the stages of long work.
 * Always returns; the result says whether an abort was requested (1) or not
 * (0). Every call is counted (opChkAbortCount) so tests can see the polls.
 * An abort is requested with zelfxRequestAbort and never reported while
 * opInhibitChkAbort holds aborts off. */
ZEL_API int32_t opChkAbort(void);
ZEL_API int64_t opChkAbortCount(void);

/* Hold user aborts off until the matching opResumeChkAbort; pairs nest.
 * A resume without an inhibit is ignored. */
ZEL_API void opInhibitChkAbort(void);
ZEL_API void opResumeChkAbort(void);

/* Host side: the current nesting depth of inhibits (0: aborts reach the
 * operator), and whether the user asks for an abort (1) or not (0, start). */
ZEL_API int32_t zelfxAbortInhibitDepth(void);
ZEL_API void zelfxRequestAbort(int32_t requested);

/* ---- startup tags ---------------------------------------------------------- */

/* In: handle, the operator instance the host made for one use of an effect;
 * tag, a property number. Out: *value, the value kept for that pair.
 * Returns 0, or -1 (nothing written) when no value is kept or value is null. */
ZEL_API int32_t opGetStartupTagValue(void* handle, uint32_t tag, void** value);

/* Host side: keep value for (handle, tag), replacing an earlier one. */
ZEL_API void zelfxSetStartupTag(void* handle, uint32_t tag, void* value);
/* Host side: forget every kept value. */
ZEL_API void zelfxClearStartupTags(void);

/* ---- fields ---------------------------------------------------------------- */

/* A field source makes the input field fieldNumber of a source (0: the
 * effect's input video) as a new image the caller will own, or null. */
typedef HostImage* (*ZelFieldSource)(void* user, int32_t source, uint32_t fieldNumber);
/* A field sink takes a rendered field over (it frees it in the end) and
 * returns the host's result for it. */
typedef int32_t (*ZelFieldSink)(void* user, HostImage* image);

/* The input field from the installed source; null when no source is
 * installed or the source has no such field. The image is the caller's. */
ZEL_API HostImage* opGetField(int32_t source, uint32_t fieldNumber);

/* Hands a rendered field to the host, which takes it over: to the installed
 * sink, whose result is returned; without a sink the image is freed and the
 * result is 0. A null image is refused with -1. */
ZEL_API int32_t opPutField(HostImage* image);

/* Host side: install a source or sink with its user pointer; null removes it. */
ZEL_API void zelfxSetFieldSource(ZelFieldSource source, void* user);
ZEL_API void zelfxSetFieldSink(ZelFieldSink sink, void* user);

/* ---- operator directory ------------------------------------------------------ */

/* The directory the host loaded the operator from, which holds what the
 * operator loads in turn (longterm/...), copied with its terminator into
 * out (size bytes). Returns its length; 0 (out holds "") when the host has
 * named none, so that the operator falls back on its environment variable;
 * -1 (out untouched) when out is null or size too small. Passing the
 * directory as a value spares a host that runs threads from writing the
 * process environment. Any thread. */
ZEL_API int32_t opGetOperatorDirectory(char* out, int32_t size);

/* Host side: names the operator directory (null or "" forgets it). Any
 * thread. */
ZEL_API void zelfxSetOperatorDirectory(const char* directory);

/* ---- preview ------------------------------------------------------------------- */

/* Asks the host to play the effect whose panel is open: the host then calls
 * the operator's action entry re-entrantly (prepare, a render per field,
 * finish) and shows the fields. Returns the handler's result, or -1 when
 * the host has no preview. */
ZEL_API int32_t opPreview(int32_t flags);

/* Host side: the preview handler (null removes it). */
typedef int32_t (*ZelPreviewHandler)(void* user, int32_t flags);
ZEL_API void zelfxSetPreviewHandler(ZelPreviewHandler handler, void* user);

ZEL_EXTERN_C_END

#endif
